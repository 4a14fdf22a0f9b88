#!/usr/bin/env python3
"""Cost of the attribute in rustc's macro expansion pass, per function, on a
generated crate of N functions with realistic bodies (bench/gen_crate.py).

Variants, each a crate of the same N functions:
  none          no attribute
  identity      an attribute that returns its item unchanged (the bridge floor)
  pre-expanded  our expansion of every function pasted in as source, no attribute
  ours          this crate (or each --ours checkout) at cargo's default dev profile
  ours-O3       the same with the macro crate at opt-level 3
  peer-O3       a syntax-library-based attribute (bench/macros/syntax_peer) with
                it and its dependencies at opt-level 3

Each variant's `macro_expand_crate` time is read from nightly `cargo check`
with `-Z time-passes` (after one full check, the timed runs add -Z
no-analysis, which skips what comes after expansion); runs are interleaved (one of each variant per round,
the order rotating) and the median of the rounds is taken. The table gives
(median - none) / N per variant and the ratio (ours - none) / (pre-expanded - none).

    python3 bench/expand_crate.py [-n 2000] [--runs 7] [--ours NAME=PATH ...] [--no-peer]

--ours may be given several times (e.g. `--ours before=/tmp/old-checkout
--ours after=.`) to measure checkouts side by side; the default is this one.
Everything is offline: the peer's dependencies are the crate sources of
Debian's librust-syn-dev, librust-quote-dev and librust-proc-macro2-dev
(installed with apt-get when missing and running as root), the pre-expanded
source comes from tools/expand (built with CMake and Ninja).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_crate  # noqa: E402

REPO = gen_crate.REPO
DEBIAN_REGISTRY = '/usr/share/cargo/registry'
PEER_PACKAGES = ['librust-syn-dev', 'librust-quote-dev', 'librust-proc-macro2-dev']
PEER_CRATES = ['syntax-peer-attr', 'syn', 'quote', 'proc-macro2', 'unicode-ident']
USE = 'use {}::instrument;'


def fail(msg):
    sys.exit(f'expand_crate: {msg}')


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        fail(f'`{" ".join(cmd)}` failed:\n{r.stdout}{r.stderr}')
    return r


def apt_install(packages, why):
    if os.geteuid() != 0 or not shutil.which('apt-get'):
        fail(f'{why}: install {" ".join(packages)} (apt-get install)')
    print(f'installing {" ".join(packages)} ({why})', file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND='noninteractive')
    r = subprocess.run(['apt-get', 'install', '-y', '-q'] + packages, capture_output=True, text=True, env=env)
    if r.returncode != 0:
        subprocess.run(['apt-get', 'update', '-q'], capture_output=True)
        run(['apt-get', 'install', '-y', '-q'] + packages, env=env)


def have_registry_crate(prefix):
    return os.path.isdir(DEBIAN_REGISTRY) and any(d.startswith(prefix) for d in os.listdir(DEBIAN_REGISTRY))


def check_tools(peer):
    r = subprocess.run(['cargo', '+nightly', '--version'], capture_output=True, text=True)
    if r.returncode != 0:
        fail('needs a nightly toolchain (`cargo +nightly`) for -Z time-passes:\n' + r.stderr)
    missing = [p for p, t in (('cmake', 'cmake'), ('ninja-build', 'ninja'), ('g++', 'c++')) if not shutil.which(t)]
    if missing:
        apt_install(missing, 'tools/expand is built with CMake and Ninja')
    if peer and not all(have_registry_crate(c + '-1.') for c in ('syn', 'quote', 'proc-macro2')):
        apt_install(PEER_PACKAGES, 'the syntax-library peer builds from their crate sources')


def build_expand_tool(out):
    build = os.path.join(out, 'expand-build')
    if not os.path.exists(os.path.join(build, 'build.ninja')):
        run(['cmake', '-S', REPO, '-B', build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release'])
    run(['ninja', '-C', build, '-j4', 'expand'])
    return os.path.join(build, 'expand')


def pre_expanded_items(tool, n):
    """Each function replaced by the text of its expansion."""
    def expand(job):
        args, fn = job
        r = subprocess.run([tool, '--args', args], input=fn, capture_output=True, text=True)
        if r.returncode != 0:
            fail(f'tools/expand failed on:\n{fn}\n{r.stderr}')
        return r.stdout.strip()

    jobs = []
    gen_crate.functions(n, each=lambda a, fn: jobs.append((a, fn)) or '')
    with ThreadPoolExecutor(4) as pool:
        texts = iter(list(pool.map(expand, jobs)))
    return gen_crate.functions(n, each=lambda a, fn: next(texts))


def opt3(crates):
    return ''.join(f'[profile.dev.package.{c}]\nopt-level = 3\n' for c in crates)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('-n', type=int, default=2000, help='functions per crate')
    ap.add_argument('--runs', type=int, default=7, help='interleaved rounds')
    ap.add_argument('--ours', action='append', metavar='NAME=PATH', help='a checkout of this crate to measure')
    ap.add_argument('--no-peer', action='store_true', help='leave out the syntax-library peer')
    ap.add_argument('--out', default=os.path.join(REPO, 'target', 'bench-expand'))
    o = ap.parse_args()
    if not shutil.which('cargo'):
        os.environ['PATH'] = os.path.expanduser('~/.cargo/bin') + os.pathsep + os.environ['PATH']
    check_tools(not o.no_peer)
    out = os.path.abspath(o.out)
    n = o.n
    ours = []
    for spec in o.ours or ['ours=' + REPO]:
        name, _, path = spec.partition('=')
        path = os.path.abspath(path)
        if not os.path.exists(os.path.join(path, 'Cargo.toml')):
            fail(f'--ours {spec}: no Cargo.toml in {path}')
        ours.append((name, path))

    runtime = {'morvane': os.path.join(REPO, 'tests', 'support', 'morvane')}
    attr = gen_crate.attribute('instrument')
    plain = gen_crate.functions(n, attr=lambda a: '')
    with_attr = gen_crate.functions(n, attr=attr)
    print(f'{n} functions, about {gen_crate.count_tokens(plain[0] + plain[1] + plain[2] + plain[3]) // 4} '
          'tokens each', file=sys.stderr)
    variants = [
        ('none', {}, gen_crate.crate_source(plain, ''), ''),
        ('identity', {'identity-attr': os.path.join(REPO, 'bench', 'macros', 'identity')},
         gen_crate.crate_source(with_attr, USE.format('identity_attr')), ''),
        ('pre-expanded', runtime, gen_crate.crate_source(pre_expanded_items(build_expand_tool(out), n), ''), ''),
    ]
    for name, path in ours:
        deps = dict(runtime, **{'morvane-instrument': path})
        src = gen_crate.crate_source(with_attr, USE.format('morvane_instrument'))
        variants.append((name, deps, src, ''))
        variants.append((name + '-O3', deps, src, opt3(['morvane-instrument'])))
    if not o.no_peer:
        deps = dict(runtime, **{'syntax-peer-attr': os.path.join(REPO, 'bench', 'macros', 'syntax_peer')})
        variants.append(('peer-O3', deps, gen_crate.crate_source(with_attr, USE.format('syntax_peer_attr')),
                         opt3(PEER_CRATES)))

    env = dict(os.environ, CARGO_TARGET_DIR=os.path.join(out, 'target'), CARGO_INCREMENTAL='0',
               # The Debian sources of proc-macro2 enable nightly features that
               # newer compilers no longer have; this keeps them off. Every
               # variant is built with the same flags.
               RUSTFLAGS='-Zallow-features=')
    config = ['--config', 'net.offline=true']
    if not o.no_peer:
        config += ['--config', 'source.crates-io.replace-with="debian"',
                   '--config', f'source.debian.directory="{DEBIAN_REGISTRY}"']
    dirs = {}
    for name, deps, src, profile in variants:
        d = os.path.join(out, 'crates', name)
        gen_crate.write_crate(d, 'bench_' + name.replace('-', '_'), deps, src, profile)
        dirs[name] = d

    def check(name, analysis=False):
        d = dirs[name]
        os.utime(os.path.join(d, 'src', 'lib.rs'))
        flags = ['-Ztime-passes'] + ([] if analysis else ['-Zno-analysis'])
        r = run(['cargo', '+nightly'] + config + ['rustc', '-q', '-j4', '--lib', '--profile', 'check',
                                                  '--manifest-path', os.path.join(d, 'Cargo.toml'),
                                                  '--'] + flags, env=env)
        for line in (r.stderr + r.stdout).splitlines():
            words = line.split()
            if line.startswith('time:') and words[-1] == 'macro_expand_crate':
                return float(line.split()[1].rstrip(';')) * 1000.0
        fail(f'{name}: no macro_expand_crate line in the -Z time-passes output')

    names = [v[0] for v in variants]
    # The first build checks the whole crate; the timed runs stop after
    # expansion (-Z no-analysis), which leaves the expansion pass as it is.
    print('building and checking the variants once', file=sys.stderr)
    for name in names:
        check(name, analysis=True)
    times = {name: [] for name in names}
    for r in range(o.runs):
        order = names[r % len(names):] + names[:r % len(names)]
        for name in order:
            times[name].append(check(name))
        print(f'round {r + 1}/{o.runs}', file=sys.stderr)

    med = {k: statistics.median(v) for k, v in times.items()}
    base = med['none']
    floor = med['pre-expanded'] - base
    print(f'\nmacro_expand_crate, nightly cargo check -Z time-passes, {n} functions, '
          f'median of {o.runs} interleaved runs')
    print(f'| variant | median ms (range) | ms per function, minus none | (v - none) / (pre-expanded - none) |')
    print('|---|---|---|---|')
    for name in names:
        t = times[name]
        per = (med[name] - base) / n
        ratio = (med[name] - base) / floor if name != 'none' and floor > 0 else float('nan')
        print(f'| {name} | {med[name]:.0f} ({min(t):.0f}-{max(t):.0f}) | '
              f'{per:.3f} | {ratio:.2f} |' if name != 'none' else
              f'| {name} | {med[name]:.0f} ({min(t):.0f}-{max(t):.0f}) | - | - |')
    if 'peer-O3' in med:
        peer = med['peer-O3'] - base
        for name, _ in ours:
            print(f'{name} (default profile) / peer-O3: {(med[name] - base) / peer:.2f}x')


if __name__ == '__main__':
    main()
