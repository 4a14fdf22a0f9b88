//! Compiles the C++ core (syntax/*.cpp and src/**/*.cpp) into a static archive
//! that is linked into the proc macro, with no build dependency. The compiler,
//! flags and archiver for the target come from build_toolchain.rs.
//!
//! The sources are grouped into a few translation units (build_units.rs;
//! smaller ones where the build runs many jobs at once), compiled in
//! parallel, largest first, within the jobserver of the cargo
//! build (or NUM_JOBS when there is none). Objects are kept in OUT_DIR with
//! their dependency files, so a rerun recompiles only the units that hold
//! what changed.
//!
//! Optimisation level: the C++ is compiled at -O2 whatever cargo's opt-level
//! (-O1 and -Og for the sources whose speed hardly shows in an expansion:
//! build_units.rs). Cargo builds proc macros at opt-level 0 even for release builds
//! of user crates, but the macro runs at every build of every user crate, so
//! its speed matters far more than its own one-off compile time. Measured on
//! a shared 15-core machine (bench/bridge_bench.cpp; `cargo clean` then
//! `cargo build`), ranges over runs at different loads:
//!
//! |                                         | -O2         | -O0          |
//! |-----------------------------------------|-------------|--------------|
//! | round trip of a 1.3k-token fn (echo)    | 23-37 us    | 390-610 us   |
//! | whole expansion of a 1.3k-token fn      | 0.40-0.71 ms| 6.8-7.1 ms   |
//! | cold `cargo build` of this crate        | 3.1-5.3 s   | 3.0-4.0 s    |
//!
//! The macro runs more than ten times faster at -O2.
//! CXXFLAGS come after our flags, so `-O0` there overrides this.

#[path = "build_toolchain.rs"]
mod toolchain;
#[path = "build_units.rs"]
mod units;

use std::env;
use std::ffi::OsString;
use std::fs::{self, File};
use std::io::{self, Read, Write};
use std::path::{Path, PathBuf};
use std::process::{self, Command, ExitStatus, Output, Stdio};
use std::sync::mpsc;
use std::sync::{Arc, Mutex};
use std::time::SystemTime;

use toolchain::{Driver, Toolchain};

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    // The triple this library is linked for: the host, for a proc macro.
    let target = env::var("TARGET").or_else(|_| env::var("HOST")).unwrap_or_default();
    let crt_static = env::var("CARGO_CFG_TARGET_FEATURE").is_ok_and(|f| f.split(',').any(|x| x == "crt-static"));
    let tc = toolchain::toolchain(&target, crt_static);
    // Printed only once everything succeeded, so that a failed build shows
    // the compiler's error and nothing before it.
    let mut out = Directives::default();

    let (mut sources, mut headers) = (Vec::new(), Vec::new());
    // syntax/ compiles only its top-level sources: its subdirectories hold
    // tables that are included, not compiled.
    collect(&root.join("syntax"), false, &mut sources, &mut headers);
    collect(&root.join("src"), true, &mut sources, &mut headers);
    sources.sort();
    headers.sort();
    // A directory is scanned whole (every file under it, recursively), so
    // one line per source folder covers edits, new files and new headers;
    // which objects an edit rebuilds is decided below, per object.
    out.line(format!("cargo:rerun-if-changed={}", root.join("syntax").display()));
    out.line(format!("cargo:rerun-if-changed={}", root.join("src").display()));

    let cxx = compiler(&tc, &target, &mut out);
    let mut flags: Vec<OsString> = tc.flags.iter().map(OsString::from).collect();
    // Assertions would abort the compiler process: NDEBUG keeps them out.
    flags.push(tc.define("NDEBUG").into());
    if env::var_os("CARGO_FEATURE_BRIDGE_TEST").is_some() {
        // The bridge's test entries, for the extra macros of this feature.
        flags.push(tc.define("MORVANE_BRIDGE_TEST").into());
    }
    flags.extend(tc.include(&root));
    let mut user_flags = Vec::new();
    for v in flag_vars(&target) {
        out.line(format!("cargo:rerun-if-env-changed={v}"));
        if let Ok(val) = env::var(&v) {
            user_flags.extend(val.split_whitespace().map(OsString::from));
        }
    }
    flags.extend(user_flags.iter().cloned());

    let obj_dir = out_dir.join("obj");
    fs::create_dir_all(&obj_dir).unwrap_or_else(|e| fail(&format!("cannot create {}: {e}", obj_dir.display())));
    remove_partial_outputs(&obj_dir);
    // The sources compile as a few units that each #include several of them
    // (build_units.rs), at the unit's optimisation level; a unit's sources
    // count among its object's inputs like headers.
    let unit_dir = out_dir.join("units");
    fs::create_dir_all(&unit_dir).unwrap_or_else(|e| fail(&format!("cannot create {}: {e}", unit_dir.display())));
    let plan = units::plan(&root, &sources, num_jobs());
    let unit_srcs = units::write_units(&unit_dir, &plan)
        .unwrap_or_else(|e| fail(&format!("cannot write the unit sources into {}: {e}", unit_dir.display())));
    let jobs: Vec<Job> = plan
        .iter()
        .zip(&unit_srcs)
        .map(|(u, src)| {
            let mut unit_flags = flags.clone();
            unit_flags.insert(tc.flags.len(), tc.opt_flag(u.opt.level()).into());
            Job::new(&tc, &cxx, &unit_flags, &unit_dir, &obj_dir, src)
        })
        .collect();
    let stale: Vec<&Job> = jobs
        .iter()
        .zip(&plan)
        .filter(|(j, u)| !j.up_to_date(&[u.paths(&root), headers.clone()].concat()))
        .map(|(j, _)| j)
        .collect();
    let results = compile_all(&cxx, &stale);
    // After a failure no new compile starts: these were left out.
    let not_started = stale.len() - results.len();

    let mut failed = Vec::new();
    let mut warnings = Vec::new();
    for (job, result) in results {
        // Named by its sources: the unit's own file is generated.
        let rel = match jobs.iter().position(|j| std::ptr::eq(j, job)) {
            Some(i) => plan[i].members.join(", "),
            None => job.src.display().to_string(),
        };
        match result.and_then(|o| job.finish(o)) {
            Ok(text) => {
                let text = tc.diagnostics(&job.src, &text).trim_end().to_string();
                if !text.is_empty() {
                    warnings.push((rel, text));
                }
            }
            Err(text) => failed.push((rel, text)),
        }
    }
    if !failed.is_empty() {
        let mut err = io::stderr().lock();
        for (rel, text) in &failed {
            let _ = writeln!(err, "{}", text.trim_end());
            let _ = writeln!(err, "error: compiling {rel} failed\n");
        }
        for (rel, text) in &warnings {
            let _ = writeln!(err, "warning: while compiling {rel}:\n{text}\n");
        }
        let _ = writeln!(
            err,
            "error: {} of the C++ core's {} translation units did not compile{}, with `{}`",
            failed.len(),
            jobs.len(),
            match not_started {
                0 => String::new(),
                n => format!(" ({n} others were not started after the first failure)"),
            },
            cxx.command_text(&flags)
        );
        process::exit(1);
    }
    for (rel, text) in &warnings {
        out.line(format!("cargo:warning=while compiling {rel}:"));
        for line in text.lines() {
            out.line(format!("cargo:warning={line}"));
        }
    }

    let archive = out_dir.join(tc.archive_name("morvane_core"));
    let _ = fs::remove_file(&archive);
    let ar = tool(&target, "AR", tc.archiver, &mut out);
    let objs: Vec<PathBuf> = units::link_order(&plan).into_iter().map(|i| jobs[i].obj.clone()).collect();
    match Command::new(&ar.prog).args(&ar.args).args(tc.archive_args(&archive, &objs)).output() {
        Ok(o) if o.status.success() => {}
        Ok(o) => fail(&format!(
            "{}{}`{}` failed ({}) while archiving the C++ objects",
            String::from_utf8_lossy(&o.stdout),
            String::from_utf8_lossy(&o.stderr),
            ar.prog.to_string_lossy(),
            o.status
        )),
        Err(e) => fail(&format!(
            "cannot run the archiver `{}`: {e}\n{}",
            ar.prog.to_string_lossy(),
            match tc.driver {
                Driver::Gnu => "Install binutils (`apt install binutils`) or set AR.",
                Driver::Msvc => "lib.exe comes with cl.exe: build from the same Developer Command Prompt, or set AR.",
            }
        )),
    }

    out.line(format!("cargo:rustc-link-search=native={}", out_dir.display()));
    out.line("cargo:rustc-link-lib=static=morvane_core".into());
    out.line("cargo:rerun-if-env-changed=CXXSTDLIB".into());
    let stdlib = match env::var("CXXSTDLIB") {
        Ok(name) => Some(name).filter(|n| !n.is_empty()),
        Err(_) => tc.link_stdlib(&user_flags).map(String::from),
    };
    if let Some(name) = stdlib {
        out.line(format!("cargo:rustc-link-lib=dylib={name}"));
    }
    out.print();
}

/// The build script's directives to cargo, held back until the end.
#[derive(Default)]
struct Directives(Vec<String>);

impl Directives {
    fn line(&mut self, s: String) {
        self.0.push(s);
    }

    fn print(&self) {
        let mut o = io::stdout().lock();
        for l in &self.0 {
            let _ = writeln!(o, "{l}");
        }
    }
}

/// Collects *.cpp into `sources` (from subdirectories too when
/// `nested_sources`) and *.hpp/*.h/*.def/*.inc from the whole tree into
/// `headers`.
fn collect(dir: &Path, nested_sources: bool, sources: &mut Vec<PathBuf>, headers: &mut Vec<PathBuf>) {
    let mut dirs = vec![dir.to_path_buf()];
    while let Some(d) = dirs.pop() {
        let Ok(entries) = fs::read_dir(&d) else { continue };
        for e in entries.flatten() {
            let p = e.path();
            if p.is_dir() {
                dirs.push(p);
                continue;
            }
            match p.extension().and_then(|x| x.to_str()) {
                Some("cpp") if nested_sources || d == dir => sources.push(p),
                Some("hpp" | "h" | "def" | "inc") => headers.push(p),
                _ => {}
            }
        }
    }
}

/// Removes what compiles of an interrupted build left half-written: objects
/// and dependency files are written under a temporary name first.
fn remove_partial_outputs(obj_dir: &Path) {
    let Ok(entries) = fs::read_dir(obj_dir) else { return };
    for e in entries.flatten() {
        if e.file_name().to_string_lossy().contains(".tmp.") {
            let _ = fs::remove_file(e.path());
        }
    }
}

/// The names a tool variable is looked up under, most specific first.
fn var_names(target: &str, name: &str) -> Vec<String> {
    vec![
        format!("{name}_{target}"),
        format!("{name}_{}", target.replace('-', "_")),
        format!("HOST_{name}"),
        name.to_string(),
    ]
}

/// Flag variables, least specific first: all of them apply, later ones last.
fn flag_vars(target: &str) -> Vec<String> {
    let mut v = var_names(target, "CXXFLAGS");
    v.reverse();
    v
}

/// A program and its leading arguments (e.g. a wrapper such as `ccache g++`).
struct Tool {
    prog: OsString,
    args: Vec<OsString>,
}

impl Tool {
    fn command_text(&self, more: &[OsString]) -> String {
        let mut s = self.prog.to_string_lossy().into_owned();
        for a in self.args.iter().chain(more) {
            s.push(' ');
            s.push_str(&a.to_string_lossy());
        }
        s
    }
}

/// A tool from its variables, or `default`.
fn tool(target: &str, name: &str, default: &str, out: &mut Directives) -> Tool {
    for v in var_names(target, name) {
        out.line(format!("cargo:rerun-if-env-changed={v}"));
    }
    for v in var_names(target, name) {
        if let Ok(val) = env::var(&v) {
            let mut parts = val.split_whitespace().map(OsString::from);
            if let Some(prog) = parts.next() {
                return Tool { prog, args: parts.collect() };
            }
        }
    }
    Tool { prog: default.into(), args: Vec::new() }
}

/// The C++ compiler: from CXX and its target forms, else the first of the
/// toolchain's compilers that runs.
fn compiler(tc: &Toolchain, target: &str, out: &mut Directives) -> Tool {
    let named = tool(target, "CXX", "", out);
    let candidates: Vec<OsString> = if named.prog.is_empty() {
        tc.compilers.iter().map(OsString::from).collect()
    } else {
        vec![named.prog.clone()]
    };
    for c in &candidates {
        let mut cmd = Command::new(c);
        cmd.args(&named.args).stdin(Stdio::null()).stdout(Stdio::null()).stderr(Stdio::null());
        // cl.exe has no version option: run bare, it prints its usage.
        let runs = match tc.driver {
            Driver::Gnu => cmd.arg("--version").status().is_ok_and(|s| s.success()),
            Driver::Msvc => cmd.status().is_ok(),
        };
        if runs {
            return Tool { prog: c.clone(), args: named.args };
        }
    }
    let tried: Vec<String> = candidates.iter().map(|c| format!("`{}`", c.to_string_lossy())).collect();
    fail(&format!(
        "no working C++ compiler found (tried {}).\n\
         morvane-instrument compiles its C++20 core while it builds. {}",
        tried.join(", "),
        tc.install_hint
    ))
}

fn fail(msg: &str) -> ! {
    eprintln!("error: {msg}");
    process::exit(1)
}

/// One translation unit. The compiler writes under names unique to this
/// build script process, renamed into place once it succeeded, so neither
/// a failed compile nor one left running by an interrupted build is ever
/// taken for a finished object.
struct Job {
    src: PathBuf,
    obj: PathBuf,
    dep: Option<PathBuf>,
    tmp_obj: PathBuf,
    tmp_dep: Option<PathBuf>,
    /// The command line with the final names, which an object must have
    /// been made by to be up to date.
    stamp: PathBuf,
    stamp_text: String,
    args: Vec<OsString>,
}

impl Job {
    fn new(tc: &Toolchain, cxx: &Tool, flags: &[OsString], root: &Path, obj_dir: &Path, src: &Path) -> Job {
        let rel = src.strip_prefix(root).unwrap_or(src);
        let stem: String =
            rel.to_string_lossy().chars().map(|c| if c.is_ascii_alphanumeric() { c } else { '_' }).collect();
        let pid = process::id();
        let ext = tc.object_ext;
        let obj = obj_dir.join(format!("{stem}.{ext}"));
        let tmp_obj = obj_dir.join(format!("{stem}.{pid}.tmp.{ext}"));
        let (dep, tmp_dep) = if tc.writes_depfile() {
            (Some(obj_dir.join(format!("{stem}.d"))), Some(obj_dir.join(format!("{stem}.{pid}.tmp.d"))))
        } else {
            (None, None)
        };
        let mut final_args = flags.to_vec();
        final_args.extend(tc.compile_args(src, &obj, dep.as_deref()));
        let mut args = flags.to_vec();
        args.extend(tc.compile_args(src, &tmp_obj, tmp_dep.as_deref()));
        Job {
            src: src.to_path_buf(),
            stamp: obj_dir.join(format!("{stem}.cmd")),
            stamp_text: cxx.command_text(&final_args),
            obj,
            dep,
            tmp_obj,
            tmp_dep,
            args,
        }
    }

    /// True when the object was made by the same command line and is newer
    /// than its source and every header it read: those of its dependency
    /// file, or every header of the tree when the compiler writes none.
    fn up_to_date(&self, all_headers: &[PathBuf]) -> bool {
        let mtime = |p: &Path| fs::metadata(p).and_then(|m| m.modified()).ok();
        let Some(obj_time) = mtime(&self.obj) else { return false };
        if fs::read_to_string(&self.stamp).ok().as_deref() != Some(self.stamp_text.as_str()) {
            return false;
        }
        let deps = match &self.dep {
            Some(dep) => match fs::read_to_string(dep).ok().and_then(|t| toolchain::parse_depfile(&t)) {
                Some(deps) => deps,
                None => return false,
            },
            None => std::iter::once(self.src.clone()).chain(all_headers.iter().cloned()).collect(),
        };
        // A dependency that is gone counts as changed.
        deps.iter().all(|d| mtime(d).is_some_and(|t: SystemTime| t <= obj_time))
    }

    /// Moves a successful compile's outputs into place and records its
    /// command line; returns the compiler's output, or it as the error.
    fn finish(&self, o: Output) -> Result<String, String> {
        let mut text = String::from_utf8_lossy(&o.stdout).into_owned();
        text.push_str(&String::from_utf8_lossy(&o.stderr));
        if !o.status.success() {
            self.remove_tmp();
            return Err(text + &exit_note(o.status));
        }
        let placed = fs::rename(&self.tmp_obj, &self.obj).and_then(|()| match (&self.tmp_dep, &self.dep) {
            (Some(t), Some(d)) => fs::rename(t, d),
            _ => Ok(()),
        });
        if let Err(e) = placed.and_then(|()| fs::write(&self.stamp, &self.stamp_text)) {
            self.remove_tmp();
            return Err(format!("{text}cannot store the object {}: {e}", self.obj.display()));
        }
        Ok(text)
    }

    fn remove_tmp(&self) {
        let _ = fs::remove_file(&self.tmp_obj);
        if let Some(t) = &self.tmp_dep {
            let _ = fs::remove_file(t);
        }
    }
}

fn exit_note(status: ExitStatus) -> String {
    match status.code() {
        Some(_) => String::new(),
        None => format!("the compiler was stopped ({status})\n"),
    }
}

enum Event {
    /// A jobserver token was acquired.
    Token(u8),
    /// The job at this index finished (or could not start).
    Done(usize, Result<Output, String>),
}

/// The build's parallelism: cargo's NUM_JOBS, else the machine's.
fn num_jobs() -> usize {
    env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .or_else(|| std::thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
        .max(1)
}

/// Compiles the jobs, as many at a time as the build allows: the implicit
/// token of this build script plus every jobserver token it can get, or
/// NUM_JOBS processes when no jobserver was passed. After a failure no new
/// compile starts, and the running ones are waited for: no compiler is left
/// writing into OUT_DIR once this returns. Returns the jobs that ran, in
/// their order, each with its compiler's output.
fn compile_all<'a>(cxx: &Tool, jobs: &[&'a Job]) -> Vec<(&'a Job, Result<Output, String>)> {
    let mut results: Vec<Option<Result<Output, String>>> = jobs.iter().map(|_| None).collect();
    if !jobs.is_empty() {
        let (tx, rx) = mpsc::channel();
        let jobserver = Jobserver::from_env();
        if let Some(js) = &jobserver {
            js.start_acquiring(jobs.len() - 1, tx.clone());
        }
        let num_jobs = num_jobs();
        let mut held: Vec<u8> = Vec::new();
        let (mut next, mut running, mut failed) = (0, 0, false);
        loop {
            let allowed = if jobserver.is_some() { 1 + held.len() } else { num_jobs };
            while running < allowed && next < jobs.len() && !failed {
                let i = next;
                next += 1;
                match spawn(cxx, jobs[i]) {
                    Ok(child) => {
                        running += 1;
                        let tx = tx.clone();
                        std::thread::spawn(move || {
                            let r = child.wait_with_output().map_err(|e| format!("waiting for the compiler failed: {e}\n"));
                            let _ = tx.send(Event::Done(i, r));
                        });
                    }
                    Err(e) => {
                        results[i] = Some(Err(format!("cannot run `{}`: {e}\n", cxx.prog.to_string_lossy())));
                        failed = true;
                    }
                }
            }
            // Keep no more tokens than there is work for besides our own.
            let to_start = if failed { 0 } else { jobs.len() - next };
            while !held.is_empty() && held.len() + 1 > running + to_start {
                if let (Some(js), Some(t)) = (&jobserver, held.pop()) {
                    js.release(t);
                }
            }
            if running == 0 && (failed || next == jobs.len()) {
                break;
            }
            match rx.recv() {
                Ok(Event::Token(t)) => held.push(t),
                Ok(Event::Done(i, r)) => {
                    running -= 1;
                    failed |= !matches!(&r, Ok(o) if o.status.success());
                    results[i] = Some(r);
                }
                // Not reached: this function holds a sender.
                Err(_) => break,
            }
        }
        if let Some(js) = &jobserver {
            js.stop();
            for e in rx.try_iter() {
                if let Event::Token(t) = e {
                    held.push(t);
                }
            }
            for t in held {
                js.release(t);
            }
        }
    }
    jobs.iter().zip(results).filter_map(|(j, r)| Some((*j, r?))).collect()
}

fn spawn(cxx: &Tool, job: &Job) -> io::Result<process::Child> {
    let _ = fs::remove_file(&job.stamp);
    Command::new(&cxx.prog)
        .args(&cxx.args)
        .args(&job.args)
        .stdin(Stdio::null())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
}

/// A client of the make jobserver that cargo passes through CARGO_MAKEFLAGS
/// (`--jobserver-auth=R,W` file descriptors or `--jobserver-auth=fifo:PATH`).
struct Jobserver {
    read: Arc<File>,
    write: Arc<File>,
    // None once stopped. Sending and stopping both happen under this lock,
    // so every token read is either received or written back.
    sender: Arc<Mutex<Option<mpsc::Sender<Event>>>>,
}

impl Jobserver {
    fn from_env() -> Option<Jobserver> {
        let flags = env::var("CARGO_MAKEFLAGS").ok()?;
        let auth = flags
            .split_whitespace()
            .rev()
            .find_map(|f| f.strip_prefix("--jobserver-auth=").or_else(|| f.strip_prefix("--jobserver-fds=")))?;
        let (read, write) = if let Some(path) = auth.strip_prefix("fifo:") {
            let r = fs::OpenOptions::new().read(true).write(true).open(path).ok()?;
            let w = r.try_clone().ok()?;
            (r, w)
        } else {
            let (r, w) = auth.split_once(',')?;
            (inherited_fd(r.parse().ok()?)?, inherited_fd(w.parse().ok()?)?)
        };
        Some(Jobserver { read: Arc::new(read), write: Arc::new(write), sender: Arc::new(Mutex::new(None)) })
    }

    /// Starts a thread that acquires up to `n` tokens, one at a time, and
    /// sends each on `tx`.
    fn start_acquiring(&self, n: usize, tx: mpsc::Sender<Event>) {
        if let Ok(mut s) = self.sender.lock() {
            *s = Some(tx);
        }
        let read = Arc::clone(&self.read);
        let write = Arc::clone(&self.write);
        let sender = Arc::clone(&self.sender);
        std::thread::spawn(move || {
            for _ in 0..n {
                let mut b = [0u8];
                if (&*read).read_exact(&mut b).is_err() {
                    return;
                }
                let Ok(s) = sender.lock() else { return };
                let sent = s.as_ref().is_some_and(|tx| tx.send(Event::Token(b[0])).is_ok());
                if !sent {
                    // Read after the compiles finished: it goes straight back.
                    let _ = (&*write).write_all(&b);
                    return;
                }
            }
        });
    }

    fn stop(&self) {
        if let Ok(mut s) = self.sender.lock() {
            *s = None;
        }
    }

    fn release(&self, t: u8) {
        let _ = (&*self.write).write_all(&[t]);
    }
}

#[cfg(unix)]
fn inherited_fd(fd: i32) -> Option<File> {
    use std::os::unix::fs::FileTypeExt;
    use std::os::unix::io::FromRawFd;
    if fd < 0 {
        return None;
    }
    // The descriptor belongs to the whole build: work on a duplicate so that
    // dropping ours never closes it. A closed or foreign descriptor is ignored.
    let borrowed = std::mem::ManuallyDrop::new(unsafe { File::from_raw_fd(fd) });
    let meta = borrowed.metadata().ok()?;
    if !meta.file_type().is_fifo() {
        return None;
    }
    borrowed.try_clone().ok()
}

#[cfg(not(unix))]
fn inherited_fd(_fd: i32) -> Option<File> {
    None
}
