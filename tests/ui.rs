// Compile-fail cases: every tests/ui/<case>.rs is compiled with rustc against the built
// macro and the recording runtime, and rustc's diagnostics (severity, message and
// line:column, in short form, with the case's directory written as `$DIR`) must equal
// tests/ui/<case>.stderr. Warnings count as much as errors.
//
// `UPDATE_EXPECT=1 cargo test --test ui` rewrites the expected files from what rustc says.
// `UI_CASE=<name>` runs only the cases whose file name contains <name>.

use std::env;
use std::ffi::OsStr;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::time::SystemTime;

/// The most recently built file in `dir` whose name starts with `prefix` and ends with
/// `suffix`: the artifact of this very build when several hashes lie side by side.
fn newest(dir: &Path, prefix: &str, suffix: &str) -> PathBuf {
    let mut best: Option<(SystemTime, PathBuf)> = None;
    for entry in fs::read_dir(dir).expect("read the deps directory") {
        let path = entry.expect("deps entry").path();
        let name = path.file_name().and_then(OsStr::to_str).unwrap_or("");
        if !(name.starts_with(prefix) && name.ends_with(suffix)) {
            continue;
        }
        let modified = fs::metadata(&path).and_then(|m| m.modified()).expect("mtime");
        if best.as_ref().map_or(true, |(t, _)| modified > *t) {
            best = Some((modified, path));
        }
    }
    match best {
        Some((_, path)) => path,
        None => panic!("no {}*{} in {}", prefix, suffix, dir.display()),
    }
}

/// The compiler that built the macro: `$RUSTC`, else the `rustc` beside the cargo that
/// runs this test (the same toolchain), else `rustc` from the PATH.
fn rustc() -> PathBuf {
    if let Some(rustc) = env::var_os("RUSTC") {
        return rustc.into();
    }
    if let Some(cargo) = env::var_os("CARGO") {
        let beside = Path::new(&cargo).with_file_name(format!("rustc{}", env::consts::EXE_SUFFIX));
        if beside.is_file() {
            return beside;
        }
    }
    PathBuf::from("rustc")
}

/// rustc's short-form diagnostics with the case directory replaced by `$DIR`.
fn normalise(stderr: &str, case_dir: &str) -> String {
    let mut out = String::new();
    for line in stderr.lines() {
        out.push_str(&line.replace(case_dir, "$DIR").replace('\\', "/"));
        out.push('\n');
    }
    out
}

#[test]
fn ui() {
    let root = PathBuf::from(env!("CARGO_MANIFEST_DIR"));
    let exe = env::current_exe().expect("current exe");
    let deps = exe.parent().expect("deps directory");
    let prefix = format!("{}morvane_instrument-", env::consts::DLL_PREFIX);
    let macro_lib = newest(deps, &prefix, env::consts::DLL_SUFFIX);
    let runtime = newest(deps, "libmorvane-", ".rlib");
    let rustc = rustc();
    let update = env::var_os("UPDATE_EXPECT").is_some_and(|v| v == "1");
    let only = env::var("UI_CASE").ok();

    let ui_dir = root.join("tests").join("ui");
    let out_dir = env::temp_dir().join(format!("morvane-ui-{}", std::process::id()));
    fs::create_dir_all(&out_dir).expect("create the output directory");

    let mut cases: Vec<PathBuf> = fs::read_dir(&ui_dir)
        .expect("read tests/ui")
        .map(|e| e.expect("ui entry").path())
        .filter(|p| p.extension() == Some(OsStr::new("rs")))
        .collect();
    cases.sort();
    assert!(!cases.is_empty(), "no cases in {}", ui_dir.display());

    let mut failures = Vec::new();
    let mut ran = 0;
    for case in &cases {
        let stem = case.file_stem().and_then(OsStr::to_str).expect("case name").to_string();
        if only.as_deref().is_some_and(|o| !stem.contains(o)) {
            continue;
        }
        ran += 1;
        let output = Command::new(&rustc)
            .current_dir(&root)
            .args(["--edition", "2021", "--crate-type", "lib", "--emit=metadata"])
            .args(["--error-format=short", "--color=never"])
            .arg("--crate-name")
            .arg(format!("ui_{}", stem))
            .arg("--out-dir")
            .arg(&out_dir)
            .arg("-L")
            .arg(format!("dependency={}", deps.display()))
            .arg("--extern")
            .arg(format!("morvane_instrument={}", macro_lib.display()))
            .arg("--extern")
            .arg(format!("morvane={}", runtime.display()))
            .arg(Path::new("tests").join("ui").join(case.file_name().expect("file name")))
            .env_remove("RUSTFLAGS")
            .output()
            .expect("run rustc");
        let stderr = String::from_utf8_lossy(&output.stderr);
        let actual = normalise(&stderr, "tests/ui");
        let expected_path = case.with_extension("stderr");
        if update {
            fs::write(&expected_path, &actual).expect("write the expected file");
            continue;
        }
        let expected = fs::read_to_string(&expected_path).unwrap_or_default();
        if actual != expected {
            failures.push(format!(
                "--- {} (expected {})\n{}--- rustc said\n{}",
                stem,
                expected_path.display(),
                expected,
                actual
            ));
        }
    }
    let _ = fs::remove_dir_all(&out_dir);
    assert!(ran > 0, "UI_CASE matched no case");
    assert!(
        failures.is_empty(),
        "{} of {} cases differ (UPDATE_EXPECT=1 rewrites the expected files):\n\n{}",
        failures.len(),
        ran,
        failures.join("\n")
    );
}
