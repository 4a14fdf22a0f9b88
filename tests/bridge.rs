//! Round trips through the C ABI with the real compiler. The test attributes
//! send the item through the C++ core and back: as received (`bridge_echo`),
//! with its top-level tokens rebuilt from their text (`bridge_shallow`), or
//! with every token rebuilt (`bridge_fresh`). Each suite below is compiled
//! once without an attribute and once per mode, and must behave the same.
#![cfg(feature = "bridge-test")]
// The items spell out what could be elided or simplified: the tokens are the point.
#![allow(clippy::needless_lifetimes)]

use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::sync::OnceLock;

pub fn helper() -> u32 {
    7
}

// An item built from macro_rules fragments: `$v`, `$t` and `$e` reach the
// attribute as invisible groups, `$neg`/`$negf` as negative literals.
macro_rules! fragment_fn {
    ($($attr:meta)?; $v:vis, $t:ty, $e:expr, $neg:literal, $negf:literal) => {
        $(#[$attr])?
        $v fn fragments(out: &mut (i32, i32, f64)) -> $t {
            // 9 only while `$e` stays one invisible group; 7 if flattened.
            *out = ($e * 3, $neg, $negf);
            <$t>::from([1u8, 2])
        }
    };
}

macro_rules! suite {
    ($m:ident $(, $attr:meta)?) => {
        pub mod $m {
            $(#[$attr])?
            pub fn literals() -> Vec<String> {
                vec![
                    format!("{:?}", "tab\t \"q\" \u{e9}\\ \x7f é"),
                    format!("{:?}", r#"raw "quoted" \n"#),
                    format!("{:?}", r"plain raw"),
                    format!("{:?}", b"by\x00tes\xff"),
                    format!("{:?}", br##"raw #"bytes"##),
                    format!("{:?}", c"c str\x01"),
                    format!("{:?}", cr#"raw c"#),
                    format!("{:?}", ('x', '\'', '\u{1F600}', '"', b'a', b'\n')),
                    format!("{:?}", (1u8, 0xffi64, 0o17_u16, 0b1010_1010usize, 1_000_000i128, -5i8)),
                    format!("{:?}", (1.5f32, 2e3, 1e-3f64, 3., 0.1_f64, 1E+2f32)),
                    format!("{}", size_of_val(&1u8) + size_of_val(&1i128) + size_of_val(&1.0f32)),
                    String::from("multi
line"),
                ]
            }

            $(#[$attr])?
            pub fn r#match<'a, T: ?Sized>(r#fn: &'a T, r#type: u32) -> (&'a T, u32) {
                let r#loop = r#type + 1;
                let _ = r#loop;
                let _unused = ();
                (r#fn, r#loop)
            }

            // Operators that only lex as one token when their characters
            // stay joint, lifetimes, labels and inner attributes.
            $(#[$attr])?
            pub fn punctuation(mut x: u32) -> (u32, bool, &'static str, Vec<u32>) {
                #![allow(unused_labels, clippy::all)]
                x >>= 1;
                x <<= 2;
                x += 1;
                x -= 1;
                x *= 3;
                x /= 1;
                x %= 1000;
                x ^= 0;
                x |= 0;
                x &= !0;
                let b = x != 0 && x >= 1 || x <= 0 && x == 1;
                let s: &'static str = match x {
                    0..=3 => "small",
                    4.. if x < 100 => "medium",
                    _ => "large",
                };
                let f = |v: &u32| -> u32 { *v * 2 };
                let v: Vec<u32> = 'outer: loop {
                    break 'outer (0..x).step_by(5).map(|i| f(&i)).collect::<Vec<_>>();
                };
                (x, b, s, v)
            }

            fragment_fn!($($attr)?; pub, Vec<u8>, 1 + 2, -1, -2.5);

            pub struct S(pub u32);

            impl S {
                $(#[$attr])?
                pub fn method(&self, other: &Self) -> Self {
                    Self(self.0 + other.0)
                }
            }
        }
    };
}

suite!(plain);
suite!(echo, morvane_instrument::bridge_echo);
suite!(shallow, morvane_instrument::bridge_shallow);
suite!(fresh, morvane_instrument::bridge_fresh);

// `$crate` is an identifier that only a copy of the input can carry, so it
// is not rebuilt from text (fresh mode would refuse it).
macro_rules! dollar_crate {
    ($m:ident, $attr:meta) => {
        pub mod $m {
            #[$attr]
            pub fn call() -> u32 {
                $crate::helper()
            }
        }
    };
}
dollar_crate!(echo_crate, morvane_instrument::bridge_echo);
dollar_crate!(shallow_crate, morvane_instrument::bridge_shallow);

#[test]
fn tokens_survive_every_mode() {
    assert_eq!(echo::literals(), plain::literals(), "echo");
    assert_eq!(shallow::literals(), plain::literals(), "shallow");
    assert_eq!(fresh::literals(), plain::literals(), "fresh");
    let s = "x";
    assert_eq!(plain::r#match(s, 1), (s, 2));
    assert_eq!(echo::r#match(s, 1), (s, 2));
    assert_eq!(shallow::r#match(s, 1), (s, 2));
    assert_eq!(fresh::r#match(s, 1), (s, 2));

    for x in [0, 3, 40, 1000] {
        let expected = plain::punctuation(x);
        assert_eq!(echo::punctuation(x), expected, "echo {x}");
        assert_eq!(shallow::punctuation(x), expected, "shallow {x}");
        assert_eq!(fresh::punctuation(x), expected, "fresh {x}");
    }

    assert_eq!(echo::S(1).method(&echo::S(2)).0, 3);
    assert_eq!(shallow::S(1).method(&shallow::S(2)).0, 3);
    assert_eq!(fresh::S(1).method(&fresh::S(2)).0, 3);
    assert_eq!((echo_crate::call(), shallow_crate::call()), (7, 7));
}

#[test]
fn invisible_groups_and_negative_literals() {
    let run = |f: fn(&mut (i32, i32, f64)) -> Vec<u8>| {
        let mut out = (0, 0, 0.0);
        let v = f(&mut out);
        (v, out)
    };
    let expected = (vec![1u8, 2], (9, -1, -2.5));
    assert_eq!(run(plain::fragments), expected);
    assert_eq!(run(echo::fragments), expected, "echo");
    assert_eq!(run(shallow::fragments), expected, "shallow");
    // The compiler parses an invisible group that a macro builds anew as if
    // its delimiters were not there (`1 + 2 * 3`): that is why unchanged
    // input groups go back as the originals. The rest must still match.
    let (v, (_, neg, negf)) = run(fresh::fragments);
    assert_eq!((v, neg, negf), (expected.0, expected.1 .1, expected.1 .2), "fresh");
}

// --- through a separate rustc ---------------------------------------------

/// The proc-macro library with the test attributes, as cargo built it.
fn proc_macro_lib() -> &'static Path {
    static LIB: OnceLock<PathBuf> = OnceLock::new();
    LIB.get_or_init(|| {
        let cargo = std::env::var("CARGO").unwrap_or_else(|_| "cargo".into());
        let out = Command::new(cargo)
            .args(["build", "--offline", "--lib", "--features", "bridge-test", "--message-format=json"])
            .current_dir(env!("CARGO_MANIFEST_DIR"))
            .output()
            .expect("run cargo build");
        assert!(out.status.success(), "cargo build failed: {}", String::from_utf8_lossy(&out.stderr));
        let stdout = String::from_utf8_lossy(&out.stdout);
        let line = stdout
            .lines()
            .find(|l| l.contains("\"name\":\"morvane_instrument\"") && l.contains("\"proc-macro\""))
            .expect("no proc-macro artifact in cargo's output");
        let files = line.split("\"filenames\":[\"").nth(1).expect("filenames");
        PathBuf::from(&files[..files.find('"').expect("end of filename")])
    })
}

/// A scratch directory, removed when dropped.
struct Scratch(PathBuf);

impl Drop for Scratch {
    fn drop(&mut self) {
        let _ = std::fs::remove_dir_all(&self.0);
    }
}

/// Compiles `src` as `name` in a fresh directory; `bin` also links it. The
/// output (and the program) live as long as the returned directory.
fn rustc(name: &str, src: &str, bin: bool) -> (Output, PathBuf, Scratch) {
    let dir = std::env::temp_dir().join(format!("morvane-bridge-{}-{name}", std::process::id()));
    std::fs::create_dir_all(&dir).expect("temp dir");
    let file = dir.join(format!("{name}.rs"));
    std::fs::write(&file, src).expect("write source");
    let exe = dir.join(name);
    let out = Command::new(std::env::var("RUSTC").unwrap_or_else(|_| "rustc".into()))
        .args(["--edition", "2021", "--crate-type", if bin { "bin" } else { "lib" }, "--crate-name", name])
        .arg("--extern")
        .arg(format!("morvane_instrument={}", proc_macro_lib().display()))
        .arg("-o")
        .arg(&exe)
        .arg(&file)
        .current_dir(&dir)
        .output()
        .expect("run rustc");
    (out, exe, Scratch(dir))
}

/// The diagnostics of rustc's output as (message, line, column).
fn diagnostics(stderr: &str) -> Vec<(String, u32, u32)> {
    let mut found = Vec::new();
    let mut lines = stderr.lines();
    while let Some(l) = lines.next() {
        let Some(msg) = l.strip_prefix("error: ") else { continue };
        let Some(loc) = lines.next().and_then(|n| n.trim_start().strip_prefix("--> ")) else { continue };
        let mut parts = loc.rsplitn(3, ':');
        let col = parts.next().and_then(|c| c.parse().ok()).unwrap_or(0);
        let line = parts.next().and_then(|c| c.parse().ok()).unwrap_or(0);
        found.push((msg.to_string(), line, col));
    }
    found
}

fn assert_no_crash(out: &Output) {
    let stderr = String::from_utf8_lossy(&out.stderr);
    assert!(out.status.code().is_some(), "rustc was killed by a signal: {stderr}");
    assert!(out.status.code() != Some(101), "rustc crashed: {stderr}");
    assert!(!stderr.contains("panicked"), "the macro panicked: {stderr}");
}

#[test]
fn deep_nesting_and_large_items() {
    const DEPTH: usize = 10_000;
    const ELEMENTS: usize = 50_000;
    let mut nest = String::new();
    for i in 0..DEPTH {
        nest.push(['(', '[', '{'][i % 3]);
    }
    nest.push_str("core");
    for i in (0..DEPTH).rev() {
        nest.push([')', ']', '}'][i % 3]);
    }
    // 100,000 tokens: a literal and a comma per element.
    let elements: Vec<String> = (0..ELEMENTS).map(|i| format!("{i}u32")).collect();
    let src = format!(
        "#![recursion_limit = \"20000\"]\n\
         const PLAIN: &str = stringify!({nest});\n\
         #[morvane_instrument::bridge_fresh]\n\
         fn deep() -> &'static str {{ stringify!({nest}) }}\n\
         #[morvane_instrument::bridge_echo]\n\
         fn deep_echo() -> &'static str {{ stringify!({nest}) }}\n\
         #[morvane_instrument::bridge_fresh]\n\
         fn large() -> u64 {{ let v: [u32; {ELEMENTS}] = [{}]; v.iter().map(|&x| x as u64).sum() }}\n\
         fn squeeze(s: &str) -> String {{ s.split_whitespace().collect() }}\n\
         fn main() {{\n\
             assert_eq!(squeeze(deep()), squeeze(PLAIN));\n\
             assert_eq!(deep_echo(), PLAIN);\n\
             assert_eq!(large(), {});\n\
             println!(\"ok\");\n\
         }}\n",
        elements.join(", "),
        (0..ELEMENTS as u64).sum::<u64>(),
    );
    let (out, exe, _dir) = rustc("deep", &src, true);
    assert_no_crash(&out);
    assert!(out.status.success(), "{}", String::from_utf8_lossy(&out.stderr));
    let run = Command::new(&exe).output().expect("run the compiled program");
    assert_eq!(String::from_utf8_lossy(&run.stdout), "ok\n", "{}", String::from_utf8_lossy(&run.stderr));
}

#[test]
fn error_values_land_on_their_tokens() {
    let src = "\
use morvane_instrument::bridge_error;

#[bridge_error(target)]
pub fn f(x: u32) -> u32 {
    let target = x;
    if x > 1 { (1, [target]).0 } else { 0 }
}

#[bridge_error(missing)]
pub fn g() {}
";
    let (out, _, _dir) = rustc("errors", src, false);
    assert_no_crash(&out);
    let stderr = String::from_utf8_lossy(&out.stderr);
    assert_eq!(
        diagnostics(&stderr),
        vec![
            ("mark 1 at `target`".to_string(), 5, 9),
            ("mark 2 at `target`".to_string(), 6, 21),
            ("no identifier `missing` in the item".to_string(), 9, 1),
        ],
        "{stderr}"
    );
}

#[test]
fn failures_in_the_core_become_compile_errors() {
    let rows: &[(&str, &str)] = &[
        ("bad_magic", "a bad header"),
        ("bad_status", "a bad header"),
        ("bad_tag", "unknown record tag 99"),
        ("truncated", "a truncated record"),
        ("bad_span", "a span index out of range"),
        ("bad_origin", "an origin that is no input token"),
        ("close_origin", "an origin that is no input token"),
        ("respan_punct", "a new span for a token that takes none"),
        ("unbalanced", "unbalanced groups"),
        ("stray_close", "unbalanced groups"),
        ("bad_delim", "a bad delimiter"),
        ("bad_ident", "identifier `1abc`"),
        ("empty_ident", "identifier ``"),
        ("bad_raw", "identifier `r#self`"),
        ("non_ascii", "identifier `héllo`"),
        ("bad_utf8", "text that is not UTF-8"),
        ("bad_punct", "a bad punctuation character"),
        ("bad_literal", "literal `\\\"unterminated`"),
        ("two_literals", "literal `1 2`"),
        ("missing_run", "a missing token run"),
        ("contents_of_ident", "contents of a token that is no group"),
    ];
    let mut src = String::from("#[morvane_instrument::bridge_throw] pub fn thrown() {}\n");
    let mut expected = vec![(
        "internal error: C++ exception: thrown on purpose (in `#[instrument]`)".to_string(),
        1,
        1,
    )];
    for (i, (kind, reason)) in rows.iter().enumerate() {
        src.push_str(&format!("#[morvane_instrument::bridge_malformed({kind})] pub fn f{i}(_x: u32) {{ let _ = (1, 'c'); }}\n"));
        expected.push((
            format!("internal error: the C++ core returned a malformed result ({reason}) (in `#[instrument]`)"),
            i as u32 + 2,
            1,
        ));
    }
    let (out, _, _dir) = rustc("malformed", &src, false);
    assert_no_crash(&out);
    let stderr = String::from_utf8_lossy(&out.stderr);
    assert_eq!(diagnostics(&stderr), expected, "{stderr}");
}

#[test]
fn new_literals_are_checked_before_the_compiler_sees_them() {
    // (text, accepted): accepted texts must compile without a diagnostic,
    // the others must give exactly one internal error and nothing from the
    // compiler's own literal parser.
    let rows: &[(&str, bool)] = &[
        (r#""a\tb\u{1F600}\x7f\"\\""#, true),
        ("r##\"a \"# b\"##", true),
        (r#"b"\xff\0""#, true),
        (r#"c"\u{e9}\xff""#, true),
        (r#"cr"raw""#, true),
        (r"'\u{10FFFF}'", true),
        (r"b'\''", true),
        ("\"line \\\n    continued\"", true),
        ("-1i32", true),
        ("-2.5e-3_f64", true),
        ("0x1F_u8", true),
        ("0o7_7", true),
        ("0b1_0usize", true),
        ("1.", true),
        ("1E+2f32", true),
        (r#""\q""#, false),
        (r"'ab'", false),
        (r"''", false),
        (r"'\z'", false),
        (r#""\x80""#, false),
        (r#""\u{d800}""#, false),
        (r#""\u{110000}""#, false),
        (r#"b"é""#, false),
        (r#"b"\u{41}""#, false),
        (r#"c"\0""#, false),
        (r#"c"\x00""#, false),
        (r#""unterminated"#, false),
        ("r#\"unterminated\"", false),
        ("0x", false),
        ("0b2", false),
        ("1e", false),
        ("1.0e+", false),
        ("1..2", false),
        ("- 1", false),
        ("-'a'", false),
        ("1 2", false),
        ("/*c*/1", false),
        ("", false),
    ];
    let mut src = String::new();
    let mut expected = Vec::new();
    for (i, (text, accepted)) in rows.iter().enumerate() {
        let line = src.matches('\n').count() as u32 + 1;
        src.push_str(&format!(
            "#[morvane_instrument::bridge_literal(r###\"{text}\"###)] pub fn f{i}() {{ let _ = 0; }}\n"
        ));
        if !accepted {
            expected.push((
                format!(
                    "internal error: the C++ core returned a malformed result (literal `{}`) (in `#[instrument]`)",
                    text.escape_debug()
                ),
                line,
                1,
            ));
        }
    }
    let (out, _, _dir) = rustc("literals", &src, false);
    assert_no_crash(&out);
    let stderr = String::from_utf8_lossy(&out.stderr);
    assert_eq!(diagnostics(&stderr), expected, "{stderr}");
}

#[test]
fn token_runs_are_checked_before_the_compiler_parses_them() {
    // (text of the runs record, accepted), each with one run taken from it in
    // place of the item: accepted runs must compile without a diagnostic,
    // the others must give exactly one internal error and nothing from the
    // compiler's parser.
    let rows: &[(&str, bool)] = &[
        (r#"( const _ : & str = "a b\" c" ; ) "#, true),
        ("( const _ : [ u8 ; 3 ] = [ b'x' , 0x1F_u8 , 7 ] ; ) ", true),
        ("( const _ : bool = 1 <= 2 && ! false || 3 >= 1 ; ) ", true),
        ("( const _ : & str = r##\"a \"# b\"## ; ) ", true),
        (r#"( const _ : & [ u8 ] = br"raw" ; ) "#, true),
        ("( const _ : f64 = 1.5e3 + 2. ; ) ", true),
        ("( const _ : :: core :: primitive :: u8 = 0 ; ) ", true),
        ("( const _ : char = '\\'' ; ) ", true),
        ("( const _ : fn ( u8 ) -> u8 = | x | x >> 1 ; ) ", true),
        ("( pub fn r#match ( ) { } ) ( not taken ) ", true),
        ("( const _ : u8 = 1 ; )", false),
        ("( const _ : u8 = 1  ; ) ", false),
        ("( const _ : u8 = ( 1 ] ; ) ", false),
        ("( const _ : u8 = ( 1 ; ) ", false),
        ("( const _ : u8 = 1 ) ; ) ", false),
        ("( #! [ allow ( unused ) ] ) ", false),
        ("( ## ) ", false),
        ("( -- x ) ", false),
        ("( // comment ) ", false),
        ("( /* comment */ ) ", false),
        ("( 'a ) ", false),
        ("( \"open ) ", false),
        ("( 0x ) ", false),
        ("( r#self ) ", false),
        ("( h\u{e9}llo ) ", false),
        (r#"( c"x" ) "#, false),
        ("( a\tb ) ", false),
        ("", false),
        // Every run is a parenthesised group.
        ("[ const _ : u8 = 1 ; ] ", false),
        ("const _ : u8 = 1 ; ", false),
    ];
    let mut src = String::new();
    let mut expected = Vec::new();
    for (i, (text, accepted)) in rows.iter().enumerate() {
        let line = src.matches('\n').count() as u32 + 1;
        src.push_str(&format!("#[morvane_instrument::bridge_run(r###\"{text}\"###)] pub fn f{i}() {{}}\n"));
        if !accepted {
            let reason = format!("token runs `{}`", text.escape_debug());
            expected.push((
                format!(
                    "internal error: the C++ core returned a malformed result ({reason}) (in `#[instrument]`)"
                ),
                line,
                1,
            ));
        }
    }
    let (out, _, _dir) = rustc("runs", &src, false);
    assert_no_crash(&out);
    let stderr = String::from_utf8_lossy(&out.stderr);
    assert_eq!(diagnostics(&stderr), expected, "{stderr}");
}
