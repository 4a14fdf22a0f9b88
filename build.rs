//! Compiles the C++ core (syntax/*.cpp and src/**/*.cpp) into a static archive
//! that is linked into the proc macro, with no build dependency.
//!
//! Translation units are compiled in parallel, within the jobserver of the
//! cargo build (or NUM_JOBS when there is none). Objects are kept in OUT_DIR
//! with their dependency files, so a rerun recompiles only what changed.
//!
//! Optimisation level: the C++ is always compiled at -O2, whatever cargo's
//! opt-level. Cargo builds proc macros at opt-level 0 even for release builds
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
//! The translation units compile in parallel, so -O2 adds little to the
//! build, while the macro runs more than ten times faster.
//! CXXFLAGS come after our flags, so `-O0` there overrides this.

use std::collections::VecDeque;
use std::env;
use std::ffi::OsString;
use std::fs::{self, File};
use std::io::{Read, Write};
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, Stdio};
use std::sync::mpsc;
use std::sync::{Arc, Mutex};
use std::time::{Duration, SystemTime};

const OPT_LEVEL: &str = "-O2";

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let host = env::var("HOST").unwrap_or_default();

    let mut sources = Vec::new();
    let mut headers = Vec::new();
    for (dir, recursive) in [("syntax", true), ("src", true)] {
        collect(&root.join(dir), recursive, &mut sources, &mut headers);
    }
    // syntax/ contributes only its top-level sources (its subdirectories hold
    // tables that are included, not compiled).
    sources.retain(|p: &PathBuf| {
        let rel = p.strip_prefix(&root).unwrap_or(p);
        !(rel.starts_with("syntax") && rel.components().count() > 2)
    });
    sources.sort();
    headers.sort();
    println!("cargo:rerun-if-changed=build.rs");
    for p in sources.iter().chain(headers.iter()) {
        println!("cargo:rerun-if-changed={}", p.display());
    }
    // Directories: cargo rescans them, so new files are noticed.
    println!("cargo:rerun-if-changed={}", root.join("syntax").display());
    println!("cargo:rerun-if-changed={}", root.join("src").display());

    let (cxx, cxx_args) = compiler(&host);
    let mut flags: Vec<OsString> = cxx_args;
    for f in ["-std=c++20", "-fPIC", "-fvisibility=hidden", OPT_LEVEL, "-DNDEBUG"] {
        flags.push(f.into());
    }
    // Assertions would abort the compiler process: NDEBUG keeps them out.
    flags.push("-I".into());
    flags.push(root.clone().into_os_string());
    for v in flag_vars(&host) {
        println!("cargo:rerun-if-env-changed={v}");
        if let Ok(val) = env::var(&v) {
            flags.extend(val.split_whitespace().map(OsString::from));
        }
    }

    let obj_dir = out_dir.join("obj");
    fs::create_dir_all(&obj_dir).expect("create OUT_DIR/obj");
    let mut jobs = Vec::new();
    for src in &sources {
        let rel = src.strip_prefix(&root).unwrap_or(src);
        let stem: String = rel
            .to_string_lossy()
            .chars()
            .map(|c| if c.is_ascii_alphanumeric() { c } else { '_' })
            .collect();
        let obj = obj_dir.join(format!("{stem}.o"));
        let mut cmd_line: Vec<OsString> = flags.clone();
        cmd_line.extend(["-c".into(), src.clone().into_os_string(), "-o".into()]);
        cmd_line.push(obj.clone().into_os_string());
        jobs.push(Job {
            src: src.clone(),
            dep: obj.with_extension("d"),
            stamp: obj.with_extension("cmd"),
            log: obj.with_extension("log"),
            obj,
            args: cmd_line,
        });
    }
    let stale: Vec<&Job> = jobs.iter().filter(|j| !j.up_to_date(&cxx)).collect();
    compile_all(&cxx, &stale);

    let archive = out_dir.join("libmorvane_core.a");
    let _ = fs::remove_file(&archive);
    let (ar, ar_args) = tool(&host, "AR", "ar");
    let mut cmd = Command::new(&ar);
    cmd.args(&ar_args).arg("crs").arg(&archive);
    cmd.args(jobs.iter().map(|j| &j.obj));
    match cmd.status() {
        Ok(s) if s.success() => {}
        Ok(s) => fail(&format!("`{}` failed ({s}) while archiving the C++ objects", ar.to_string_lossy())),
        Err(e) => fail(&format!(
            "cannot run the archiver `{}`: {e}\n\
             Install binutils (`apt install binutils`) or set AR.",
            ar.to_string_lossy()
        )),
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=morvane_core");
    println!("cargo:rerun-if-env-changed=CXXSTDLIB");
    let stdlib = env::var("CXXSTDLIB").unwrap_or_else(|_| {
        let libcxx = flags.iter().any(|f| f == "-stdlib=libc++");
        if libcxx || host.contains("apple") || host.contains("freebsd") { "c++".into() } else { "stdc++".into() }
    });
    if !stdlib.is_empty() {
        println!("cargo:rustc-link-lib=dylib={stdlib}");
    }
}

/// Collects *.cpp into `sources` and *.hpp/*.h/*.def/*.inc into `headers`.
fn collect(dir: &Path, recursive: bool, sources: &mut Vec<PathBuf>, headers: &mut Vec<PathBuf>) {
    let mut dirs = vec![dir.to_path_buf()];
    while let Some(d) = dirs.pop() {
        let Ok(entries) = fs::read_dir(&d) else { continue };
        for e in entries.flatten() {
            let p = e.path();
            if p.is_dir() {
                if recursive {
                    println!("cargo:rerun-if-changed={}", p.display());
                    dirs.push(p);
                }
                continue;
            }
            match p.extension().and_then(|x| x.to_str()) {
                Some("cpp") => sources.push(p),
                Some("hpp" | "h" | "def" | "inc") => headers.push(p),
                _ => {}
            }
        }
    }
}

/// The names a tool variable is looked up under, most specific first.
fn var_names(host: &str, name: &str) -> Vec<String> {
    vec![
        format!("{name}_{host}"),
        format!("{name}_{}", host.replace('-', "_")),
        format!("HOST_{name}"),
        name.to_string(),
    ]
}

/// Flag variables, least specific first: all of them apply, later ones last.
fn flag_vars(host: &str) -> Vec<String> {
    let mut v = var_names(host, "CXXFLAGS");
    v.reverse();
    v
}

/// A tool from its variables (program and leading arguments, e.g. a wrapper
/// such as `ccache g++`), or `default`.
fn tool(host: &str, name: &str, default: &str) -> (OsString, Vec<OsString>) {
    for v in var_names(host, name) {
        println!("cargo:rerun-if-env-changed={v}");
    }
    for v in var_names(host, name) {
        if let Ok(val) = env::var(&v) {
            let mut parts = val.split_whitespace().map(OsString::from);
            if let Some(prog) = parts.next() {
                return (prog, parts.collect());
            }
        }
    }
    (default.into(), Vec::new())
}

/// The C++ compiler: from CXX and its host forms, else the first of c++,
/// g++ and clang++ that runs.
fn compiler(host: &str) -> (OsString, Vec<OsString>) {
    let (prog, args) = tool(host, "CXX", "");
    let candidates: Vec<OsString> =
        if prog.is_empty() { vec!["c++".into(), "g++".into(), "clang++".into()] } else { vec![prog.clone()] };
    for c in &candidates {
        let ok = Command::new(c)
            .args(&args)
            .arg("--version")
            .stdout(Stdio::null())
            .stderr(Stdio::null())
            .status()
            .map(|s| s.success())
            .unwrap_or(false);
        if ok {
            return (c.clone(), args);
        }
    }
    let tried: Vec<String> = candidates.iter().map(|c| format!("`{}`", c.to_string_lossy())).collect();
    fail(&format!(
        "no working C++ compiler found (tried {}).\n\
         morvane-instrument compiles its C++20 core while it builds. Install a C++ compiler \
         (`apt install g++`) or set CXX to one.",
        tried.join(", ")
    ))
}

fn fail(msg: &str) -> ! {
    eprintln!("error: {msg}");
    process::exit(1)
}

struct Job {
    src: PathBuf,
    obj: PathBuf,
    dep: PathBuf,
    stamp: PathBuf,
    log: PathBuf,
    args: Vec<OsString>,
}

impl Job {
    fn stamp_text(&self, cxx: &OsString) -> String {
        let mut s = cxx.to_string_lossy().into_owned();
        for a in &self.args {
            s.push('\n');
            s.push_str(&a.to_string_lossy());
        }
        s
    }

    /// True when the object is newer than its source and every header it
    /// included, and was made by the same command line.
    fn up_to_date(&self, cxx: &OsString) -> bool {
        let mtime = |p: &Path| fs::metadata(p).and_then(|m| m.modified()).ok();
        let Some(obj_time) = mtime(&self.obj) else { return false };
        if fs::read_to_string(&self.stamp).ok().as_deref() != Some(self.stamp_text(cxx).as_str()) {
            return false;
        }
        let Ok(dep) = fs::read_to_string(&self.dep) else { return false };
        // Make syntax: `obj: dep dep \` lines; `\ ` escapes a space.
        let joined = dep.replace("\\\n", " ").replace("\\ ", "\u{0}");
        let Some((_, deps)) = joined.split_once(": ") else { return false };
        let newest = deps
            .split_whitespace()
            .map(|d| mtime(Path::new(&d.replace('\u{0}', " "))).unwrap_or(SystemTime::now()))
            .max();
        newest.is_some_and(|t| t <= obj_time)
    }

    fn spawn(&self, cxx: &OsString) -> Child {
        let _ = fs::remove_file(&self.stamp);
        let log = File::create(&self.log).expect("create compile log");
        let err = log.try_clone().expect("clone compile log");
        Command::new(cxx)
            .args(&self.args)
            .arg("-MMD")
            .arg("-MF")
            .arg(&self.dep)
            .stdout(Stdio::from(log))
            .stderr(Stdio::from(err))
            .spawn()
            .unwrap_or_else(|e| fail(&format!("cannot run `{}`: {e}", cxx.to_string_lossy())))
    }

    fn finished(&self, cxx: &OsString, ok: bool) {
        let log = fs::read_to_string(&self.log).unwrap_or_default();
        if !ok {
            eprint!("{log}");
            fail(&format!("compiling {} failed", self.src.display()));
        }
        if !log.trim().is_empty() {
            for line in log.lines() {
                println!("cargo:warning={line}");
            }
        }
        let _ = fs::write(&self.stamp, self.stamp_text(cxx));
    }
}

/// Compiles the jobs, as many at a time as the build allows: the implicit
/// token of this build script plus every jobserver token it can get, or
/// NUM_JOBS processes when no jobserver was passed.
fn compile_all(cxx: &OsString, jobs: &[&Job]) {
    if jobs.is_empty() {
        return;
    }
    let jobserver = Jobserver::from_env();
    let num_jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .or_else(|| std::thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
        .max(1);
    let tokens = jobserver.as_ref().map(|js| js.start_acquiring(jobs.len() - 1));
    let mut pending: VecDeque<&Job> = jobs.iter().copied().collect();
    let mut running: Vec<(&Job, Child)> = Vec::new();
    let mut held: Vec<u8> = Vec::new();
    while !pending.is_empty() || !running.is_empty() {
        if let (Some(js), Some(rx)) = (&jobserver, &tokens) {
            while let Ok(t) = rx.try_recv() {
                held.push(t);
            }
            // Keep no more tokens than there is work for besides our own.
            while held.len() + 1 > pending.len() + running.len() {
                let Some(t) = held.pop() else { break };
                js.release(t);
            }
        }
        let allowed = if jobserver.is_some() { 1 + held.len() } else { num_jobs };
        while running.len() < allowed {
            let Some(job) = pending.pop_front() else { break };
            running.push((job, job.spawn(cxx)));
        }
        let mut progressed = false;
        let mut i = 0;
        while i < running.len() {
            match running[i].1.try_wait() {
                Ok(Some(status)) => {
                    let (job, _) = running.swap_remove(i);
                    job.finished(cxx, status.success());
                    progressed = true;
                }
                Ok(None) => i += 1,
                Err(e) => fail(&format!("waiting for the C++ compiler failed: {e}")),
            }
        }
        if !progressed {
            std::thread::sleep(Duration::from_millis(5));
        }
    }
    if let (Some(js), Some(rx)) = (&jobserver, &tokens) {
        js.stop();
        held.extend(rx.try_iter());
        for t in held {
            js.release(t);
        }
    }
}

/// A client of the make jobserver that cargo passes through CARGO_MAKEFLAGS
/// (`--jobserver-auth=R,W` file descriptors or `--jobserver-auth=fifo:PATH`).
struct Jobserver {
    read: Arc<File>,
    write: Arc<File>,
    // None once stopped. Sending and stopping both happen under this lock,
    // so every token read is either received or written back.
    sender: Arc<Mutex<Option<mpsc::Sender<u8>>>>,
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
    /// sends them on the returned channel.
    fn start_acquiring(&self, n: usize) -> mpsc::Receiver<u8> {
        let (tx, rx) = mpsc::channel();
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
                let sent = s.as_ref().is_some_and(|tx| tx.send(b[0]).is_ok());
                if !sent {
                    // Read after the compiles finished: it goes straight back.
                    let _ = (&*write).write_all(&b);
                    return;
                }
            }
        });
        rx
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
