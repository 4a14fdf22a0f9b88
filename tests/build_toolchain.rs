//! The build script's choice of compiler, flags, archiver and libraries for
//! each kind of host, and its reading of compiler dependency files.

#[path = "../build_toolchain.rs"]
mod toolchain;

use std::ffi::OsString;
use std::path::{Path, PathBuf};
use toolchain::{parse_depfile, toolchain, Driver};

fn strs(v: &[OsString]) -> Vec<&str> {
    v.iter().map(|s| s.to_str().unwrap()).collect()
}

#[test]
fn each_host_kind_gets_its_compiler_archiver_and_library() {
    struct Case {
        target: &'static str,
        crt_static: bool,
        driver: Driver,
        first_compiler: &'static str,
        flags: &'static [&'static str],
        archiver: &'static str,
        archive: &'static str,
        stdlib: Option<&'static str>,
    }
    let cases = [
        Case {
            target: "x86_64-pc-windows-msvc",
            crt_static: false,
            driver: Driver::Msvc,
            first_compiler: "cl.exe",
            flags: &["/nologo", "/std:c++20", "/EHsc", "/utf-8", "/MD"],
            archiver: "lib.exe",
            archive: "morvane_core.lib",
            stdlib: None,
        },
        // The static C runtime when rustc links that one.
        Case {
            target: "aarch64-pc-windows-msvc",
            crt_static: true,
            driver: Driver::Msvc,
            first_compiler: "cl.exe",
            flags: &["/nologo", "/std:c++20", "/EHsc", "/utf-8", "/MT"],
            archiver: "lib.exe",
            archive: "morvane_core.lib",
            stdlib: None,
        },
        Case {
            target: "aarch64-apple-darwin",
            crt_static: false,
            driver: Driver::Gnu,
            first_compiler: "clang++",
            flags: &["-std=c++20", "-stdlib=libc++", "-fvisibility=hidden"],
            archiver: "ar",
            archive: "libmorvane_core.a",
            stdlib: Some("c++"),
        },
        Case {
            target: "x86_64-apple-darwin",
            crt_static: false,
            driver: Driver::Gnu,
            first_compiler: "clang++",
            flags: &["-std=c++20", "-stdlib=libc++", "-fvisibility=hidden"],
            archiver: "ar",
            archive: "libmorvane_core.a",
            stdlib: Some("c++"),
        },
        Case {
            target: "x86_64-unknown-linux-gnu",
            crt_static: false,
            driver: Driver::Gnu,
            first_compiler: "c++",
            flags: &["-std=c++20", "-fPIC", "-fvisibility=hidden"],
            archiver: "ar",
            archive: "libmorvane_core.a",
            stdlib: Some("stdc++"),
        },
        Case {
            target: "x86_64-unknown-freebsd",
            crt_static: false,
            driver: Driver::Gnu,
            first_compiler: "c++",
            flags: &["-std=c++20", "-fPIC", "-fvisibility=hidden"],
            archiver: "ar",
            archive: "libmorvane_core.a",
            stdlib: Some("c++"),
        },
        Case {
            target: "x86_64-unknown-openbsd",
            crt_static: false,
            driver: Driver::Gnu,
            first_compiler: "c++",
            flags: &["-std=c++20", "-fPIC", "-fvisibility=hidden"],
            archiver: "ar",
            archive: "libmorvane_core.a",
            stdlib: Some("c++"),
        },
        // MinGW: GCC-style, but no ELF-only flags.
        Case {
            target: "x86_64-pc-windows-gnu",
            crt_static: false,
            driver: Driver::Gnu,
            first_compiler: "c++",
            flags: &["-std=c++20"],
            archiver: "ar",
            archive: "libmorvane_core.a",
            stdlib: Some("stdc++"),
        },
    ];
    for c in &cases {
        let tc = toolchain(c.target, c.crt_static);
        assert_eq!(tc.driver, c.driver, "{}", c.target);
        assert_eq!(tc.compilers[0], c.first_compiler, "{}", c.target);
        assert_eq!(tc.flags, c.flags, "{}", c.target);
        assert_eq!(tc.archiver, c.archiver, "{}", c.target);
        assert_eq!(tc.archive_name("morvane_core"), c.archive, "{}", c.target);
        assert_eq!(tc.link_stdlib(&[]), c.stdlib, "{}", c.target);
        assert_eq!(tc.writes_depfile(), c.driver == Driver::Gnu, "{}", c.target);
    }
}

#[test]
fn command_lines_follow_the_driver_and_keep_paths_with_spaces_whole() {
    let src = Path::new("/a dir/src/lib.cpp");
    let gnu = toolchain("x86_64-unknown-linux-gnu", false);
    assert_eq!(
        strs(&gnu.compile_args(src, Path::new("/o d/x.o"), Some(Path::new("/o d/x.d")))),
        ["-c", "/a dir/src/lib.cpp", "-o", "/o d/x.o", "-MMD", "-MF", "/o d/x.d"]
    );
    assert_eq!(strs(&gnu.include(Path::new("/a dir"))), ["-I", "/a dir"]);
    assert_eq!(gnu.define("NDEBUG"), "-DNDEBUG");
    assert_eq!([gnu.opt_flag('g'), gnu.opt_flag('1'), gnu.opt_flag('2')], ["-Og", "-O1", "-O2"]);
    let objs = [PathBuf::from("/o d/x.o"), PathBuf::from("/o d/y.o")];
    assert_eq!(strs(&gnu.archive_args(Path::new("/o d/libm.a"), &objs)), ["-crs", "/o d/libm.a", "/o d/x.o", "/o d/y.o"]);

    let cl = toolchain("x86_64-pc-windows-msvc", false);
    let src = Path::new(r"C:\a dir\src\lib.cpp");
    assert_eq!(
        strs(&cl.compile_args(src, Path::new(r"C:\o d\x.obj"), None)),
        ["/c", r"C:\a dir\src\lib.cpp", r"/FoC:\o d\x.obj"]
    );
    assert_eq!(strs(&cl.include(Path::new(r"C:\a dir"))), ["/I", r"C:\a dir"]);
    assert_eq!(cl.define("NDEBUG"), "/DNDEBUG");
    assert_eq!([cl.opt_flag('g'), cl.opt_flag('1'), cl.opt_flag('2')], ["/O1", "/O1", "/O2"]);
    let objs = [PathBuf::from(r"C:\o d\x.obj")];
    assert_eq!(strs(&cl.archive_args(Path::new(r"C:\o d\m.lib"), &objs)), ["/NOLOGO", r"/OUT:C:\o d\m.lib", r"C:\o d\x.obj"]);
}

#[test]
fn the_users_stdlib_flag_picks_the_library_to_link() {
    let flags = |f: &[&str]| f.iter().map(OsString::from).collect::<Vec<_>>();
    let linux = toolchain("x86_64-unknown-linux-gnu", false);
    assert_eq!(linux.link_stdlib(&flags(&["-O0", "-stdlib=libc++"])), Some("c++"));
    assert_eq!(linux.link_stdlib(&flags(&["-stdlib=libc++", "-stdlib=libstdc++"])), Some("stdc++"));
    let mac = toolchain("aarch64-apple-darwin", false);
    assert_eq!(mac.link_stdlib(&flags(&["-stdlib=libstdc++"])), Some("stdc++"));
    // MSVC objects name their runtime themselves.
    let cl = toolchain("x86_64-pc-windows-msvc", false);
    assert_eq!(cl.link_stdlib(&flags(&["-stdlib=libc++"])), None);
}

#[test]
fn cl_exe_naming_its_source_is_not_a_diagnostic() {
    let cl = toolchain("x86_64-pc-windows-msvc", false);
    let src = Path::new("C:/p/src/abi.cpp");
    assert_eq!(cl.diagnostics(src, "abi.cpp\r\n"), "");
    assert_eq!(cl.diagnostics(src, "abi.cpp\r\nabi.cpp(3): warning C4100\r\n"), "abi.cpp(3): warning C4100\r\n");
    assert_eq!(cl.diagnostics(src, "lib.cpp\r\n"), "lib.cpp\r\n");
    let gnu = toolchain("x86_64-unknown-linux-gnu", false);
    assert_eq!(gnu.diagnostics(Path::new("/p/abi.cpp"), "abi.cpp\n"), "abi.cpp\n");
}

#[test]
fn dependency_files_are_read_as_make_writes_them() {
    let cases: &[(&str, Option<&[&str]>)] = &[
        ("o.o: a.cpp b.hpp\n", Some(&["a.cpp", "b.hpp"])),
        ("/x/o.o: /x/a.cpp \\\n /x/b.hpp \\\n  /x/c.def\n", Some(&["/x/a.cpp", "/x/b.hpp", "/x/c.def"])),
        ("o.o: /a\\ dir/a.cpp /a\\ dir/b\\ c.hpp\n", Some(&["/a dir/a.cpp", "/a dir/b c.hpp"])),
        ("o.o: a$$b.cpp c\\#d.hpp\r\n", Some(&["a$b.cpp", "c#d.hpp"])),
        ("C:/x/o.o: C:/x/a.cpp \\\r\n C:/x/b.hpp\r\n", Some(&["C:/x/a.cpp", "C:/x/b.hpp"])),
        ("", None),
        ("truncated", None),
    ];
    for (text, want) in cases {
        let got = parse_depfile(text);
        let want = want.map(|w| w.iter().map(PathBuf::from).collect::<Vec<_>>());
        assert_eq!(got, want, "{text:?}");
    }
}
