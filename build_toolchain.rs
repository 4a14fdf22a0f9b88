//! How the C++ core is compiled and archived for a target: the compiler, its
//! flags, the archiver and the C++ standard library to link. Included by
//! build.rs and by tests/build_toolchain.rs; it only looks at its arguments.
//!
//! A proc macro runs inside the compiler, so it is built for the machine the
//! user compiles on; cargo hands that triple to the build script as TARGET.

use std::ffi::{OsStr, OsString};
use std::path::{Path, PathBuf};

/// The command-line convention of the compiler and archiver.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Driver {
    /// gcc, clang and their `c++` aliases, with `ar`.
    Gnu,
    /// cl.exe (or clang-cl), with lib.exe.
    Msvc,
}

#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Toolchain {
    pub driver: Driver,
    /// Compilers tried in order when no CXX variable names one.
    pub compilers: &'static [&'static str],
    /// Flags for every translation unit, before its optimisation flag
    /// (`opt_flag`) and the user's CXXFLAGS.
    pub flags: Vec<&'static str>,
    pub archiver: &'static str,
    pub object_ext: &'static str,
    /// The C++ standard library to link by name; MSVC objects name their
    /// runtime libraries themselves.
    pub stdlib: Option<&'static str>,
    /// Where the compiler comes from, for the error when none is found.
    pub install_hint: &'static str,
}

/// The toolchain for `target`, a target triple. `crt_static` is whether the
/// target feature crt-static is on (it picks the MSVC runtime that rustc
/// links, since objects built for the other one do not link with it).
pub fn toolchain(target: &str, crt_static: bool) -> Toolchain {
    if target.ends_with("-windows-msvc") {
        return Toolchain {
            driver: Driver::Msvc,
            compilers: &["cl.exe"],
            // /utf-8: the sources are UTF-8 whatever the console code page.
            flags: vec![
                "/nologo",
                "/std:c++20",
                "/EHsc",
                "/utf-8",
                if crt_static { "/MT" } else { "/MD" },
            ],
            archiver: "lib.exe",
            object_ext: "obj",
            stdlib: None,
            install_hint: "Install the Visual Studio C++ build tools and build from a Developer \
                           Command Prompt (or after running vcvarsall.bat), or set CXX to cl.exe's path.",
        };
    }
    if target.contains("-apple-") {
        return Toolchain {
            driver: Driver::Gnu,
            compilers: &["clang++", "c++"],
            flags: vec!["-std=c++20", "-stdlib=libc++", "-fvisibility=hidden"],
            archiver: "ar",
            object_ext: "o",
            stdlib: Some("c++"),
            install_hint: "Install the Xcode command line tools (`xcode-select --install`), or set CXX.",
        };
    }
    let mut flags = vec!["-std=c++20"];
    // Code on Windows is relocatable without -fPIC, and a DLL exports only
    // what rustc lists, so both flags are for ELF targets.
    if !target.contains("-windows") {
        flags.extend(["-fPIC", "-fvisibility=hidden"]);
    }
    Toolchain {
        driver: Driver::Gnu,
        compilers: &["c++", "g++", "clang++"],
        flags,
        archiver: "ar",
        object_ext: "o",
        // FreeBSD's and OpenBSD's system compiler is Clang with libc++.
        stdlib: Some(if target.contains("-freebsd") || target.contains("-openbsd") { "c++" } else { "stdc++" }),
        install_hint: "Install a C++ compiler (`apt install g++`), or set CXX to one.",
    }
}

impl Toolchain {
    pub fn define(&self, name: &str) -> String {
        match self.driver {
            Driver::Gnu => format!("-D{name}"),
            Driver::Msvc => format!("/D{name}"),
        }
    }

    /// The flag for optimisation level `level`: '2', '1' or 'g' (GCC's and
    /// Clang's level that optimises without costly passes). cl.exe's /O1
    /// and /O2 are its levels for small and for fast code; it has no 'g',
    /// /O1 stands for it.
    pub fn opt_flag(&self, level: char) -> String {
        match self.driver {
            Driver::Gnu => format!("-O{level}"),
            Driver::Msvc => format!("/O{}", if level == 'g' { '1' } else { level }),
        }
    }

    pub fn include(&self, dir: &Path) -> [OsString; 2] {
        let flag = match self.driver {
            Driver::Gnu => "-I",
            Driver::Msvc => "/I",
        };
        [flag.into(), dir.into()]
    }

    /// The arguments that compile `src` into `obj`, after the flags. With
    /// `dep`, the compiler also writes the headers it read there, in make
    /// syntax (see `parse_depfile`).
    pub fn compile_args(&self, src: &Path, obj: &Path, dep: Option<&Path>) -> Vec<OsString> {
        let mut args: Vec<OsString> = Vec::new();
        match self.driver {
            Driver::Gnu => {
                args.extend(["-c".into(), src.into(), "-o".into(), obj.into()]);
                if let Some(dep) = dep {
                    args.extend(["-MMD".into(), "-MF".into(), dep.into()]);
                }
            }
            Driver::Msvc => {
                args.extend(["/c".into(), src.into(), joined("/Fo", obj.as_os_str())]);
            }
        }
        args
    }

    /// Whether the compiler can write a dependency file. Without one, an
    /// object counts every header of the tree as a dependency.
    pub fn writes_depfile(&self) -> bool {
        self.driver == Driver::Gnu
    }

    /// The file name of the static library `name`, as rustc looks it up.
    pub fn archive_name(&self, name: &str) -> String {
        match self.driver {
            Driver::Gnu => format!("lib{name}.a"),
            Driver::Msvc => format!("{name}.lib"),
        }
    }

    /// The archiver's arguments that put `objs` into a new `archive`.
    pub fn archive_args(&self, archive: &Path, objs: &[PathBuf]) -> Vec<OsString> {
        let mut args: Vec<OsString> = match self.driver {
            Driver::Gnu => vec!["-crs".into(), archive.into()],
            Driver::Msvc => vec!["/NOLOGO".into(), joined("/OUT:", archive.as_os_str())],
        };
        args.extend(objs.iter().map(OsString::from));
        args
    }

    /// The C++ standard library to link; an explicit `-stdlib=` among the
    /// user's flags picks it.
    pub fn link_stdlib(&self, user_flags: &[OsString]) -> Option<&'static str> {
        let chosen = user_flags.iter().rev().find_map(|f| match f.to_str() {
            Some("-stdlib=libc++") => Some("c++"),
            Some("-stdlib=libstdc++") => Some("stdc++"),
            _ => None,
        });
        match self.driver {
            Driver::Gnu => chosen.or(self.stdlib),
            Driver::Msvc => None,
        }
    }

    /// The compiler's output without what it prints on success: cl.exe
    /// names each source file it compiles.
    pub fn diagnostics<'a>(&self, src: &Path, output: &'a str) -> &'a str {
        if self.driver == Driver::Msvc {
            let (first, rest) = output.split_once('\n').unwrap_or((output, ""));
            if src.file_name().and_then(OsStr::to_str) == Some(first.trim_end()) {
                return rest;
            }
        }
        output
    }
}

fn joined(flag: &str, path: &OsStr) -> OsString {
    let mut s = OsString::from(flag);
    s.push(path);
    s
}

/// The prerequisites of a make rule as GCC-style compilers write it with
/// -MMD: `target: dep dep \` continued lines, spaces in names written `\ `,
/// `#` as `\#` and `$` as `$$`. None when the text holds no rule.
pub fn parse_depfile(text: &str) -> Option<Vec<PathBuf>> {
    let text = text.replace("\\\r\n", " ").replace("\\\n", " ");
    let (_, rest) = text.split_once(": ")?;
    let mut deps = Vec::new();
    let mut cur = String::new();
    let mut chars = rest.chars().peekable();
    while let Some(c) = chars.next() {
        match c {
            '\\' if matches!(chars.peek(), Some(' ' | '#')) => cur.push(chars.next().unwrap_or(' ')),
            '$' if chars.peek() == Some(&'$') => {
                chars.next();
                cur.push('$');
            }
            c if c.is_whitespace() => {
                if !cur.is_empty() {
                    deps.push(PathBuf::from(std::mem::take(&mut cur)));
                }
            }
            c => cur.push(c),
        }
    }
    if !cur.is_empty() {
        deps.push(PathBuf::from(cur));
    }
    Some(deps)
}
