#!/usr/bin/env python3
"""Writes two crates of N functions each, one with #[instrument] on every
function and one without, for timing whole compilations (bench/compile_crate.sh).

usage: gen_crate.py OUT_DIR [N]
"""
import os
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def write_crate(path, name, attr, n):
    os.makedirs(os.path.join(path, 'src'), exist_ok=True)
    with open(os.path.join(path, 'Cargo.toml'), 'w') as f:
        f.write(f'''[package]
name = "{name}"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
morvane-instrument = {{ path = "{REPO}" }}
morvane = {{ path = "{REPO}/tests/support/morvane" }}

[workspace]
''')
    out = ['#![allow(dead_code, unused_imports)]',
           'use morvane_instrument::instrument;',
           '#[derive(Debug)] pub struct E;',
           "impl std::fmt::Display for E { fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result { f.write_str(\"e\") } }"]
    dbg = 'level = "debug", skip(s), fields(k = a * 2)'
    # Four shapes in turn: plain, err+ret, async with options, method.
    for i in range(n):
        k = i % 4
        if k == 0:
            out.append(attr('') + f'pub fn f{i}(a: u32, b: &str, v: Vec<u8>) -> u32 {{ let n = a + b.len() as u32; n + v.len() as u32 + {i} }}')
        elif k == 1:
            out.append(attr('err, ret') + f'pub fn f{i}(a: u32) -> Result<u32, E> {{ if a > {i} {{ Ok(a) }} else {{ Err(E) }} }}')
        elif k == 2:
            out.append(attr(dbg) + f'pub async fn f{i}(a: u64, s: String) -> u64 {{ a + s.len() as u64 }}')
        else:
            out.append(f'#[derive(Debug)] pub struct S{i}(u8);\nimpl S{i} {{ {attr("")}pub fn m(&self, x: u8) -> u8 {{ self.0.wrapping_add(x) }} }}')
    with open(os.path.join(path, 'src', 'lib.rs'), 'w') as f:
        f.write('\n'.join(out) + '\n')


def main():
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    write_crate(os.path.join(out, 'with_attr'), 'with_attr', lambda a: f'#[instrument({a})] ', n)
    write_crate(os.path.join(out, 'without_attr'), 'without_attr', lambda a: '', n)


if __name__ == '__main__':
    main()
