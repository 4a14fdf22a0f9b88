// Functions built by declarative macros, whose fragments reach the attribute in
// invisible groups: a `$b:block` body, a `$vis` that matched nothing or `pub`, and
// arguments given as fragments. Each records its span as the written-out function
// would.

use morvane::{Activity, Level, Record};
use morvane_instrument::instrument;

fn recorded<R>(f: impl FnOnce() -> R) -> (R, Record) {
    morvane::reset();
    let value = f();
    (value, morvane::take())
}

macro_rules! with_body {
    ($v:vis $name:ident, $x:ident, $b:block) => {
        #[instrument]
        $v fn $name($x: u8) -> u8 $b
    };
}
with_body!(block_body, x, { x + 1 });
with_body!(pub pub_block_body, x, { x * 2 });

// A block passed on through a second macro.
macro_rules! relay {
    ($x:ident, $b:block) => {
        with_body!(relayed_body, $x, $b);
    };
}
relay!(y, { y + 3 });

macro_rules! with_vis {
    ($v:vis, $a:expr) => {
        #[instrument($a)]
        $v fn vis_args(n: u8) -> u8 {
            n
        }
    };
}
with_vis!(, level = "debug");

// An option whose value ends the fragment.
macro_rules! value_last {
    ($name:ident, $a:expr) => {
        #[instrument($a)]
        fn $name() {}
    };
}
value_last!(root_span, parent = None);

value_last!(warn_path, level = morvane::Level::WARN);

// A field entry given as one fragment.
macro_rules! field_fragment {
    ($f:expr) => {
        #[instrument(fields($f))]
        fn field_fragment() {}
    };
}
field_fragment!(a = 1);

#[instrument]
fn outer() {
    root_span();
}

// An empty fragment in front of the arguments holds none of them.
macro_rules! empty_in_args {
    ($v:vis,) => {
        #[instrument($v level = "warn", skip_all)]
        fn empty_in_args(n: u8) -> u8 {
            n
        }
    };
}
empty_in_args!(,);

// An async function with a block body from a fragment.
macro_rules! async_body {
    ($a:ident, $b:block) => {
        #[instrument(ret)]
        async fn async_block_body($a: u8) -> u8 $b
    };
}
async_body!(a, { a + 4 });

// Parameter patterns from `$p:pat` fragments bind fields, and `skip` names
// them, as written-out patterns do. The body comes as tokens of the call, so
// that it sees the bindings.
macro_rules! pat_params {
    ($a:pat, $b:pat, $c:pat, $($body:tt)*) => {
        #[instrument(skip(c))]
        fn pat_params($a: u8, $b: (u8, String), $c: Vec<u8>) -> usize {
            $($body)*
        }
    };
}
pat_params!(a, (b, s), c, a as usize + b as usize + s.len() + c.len());

#[instrument(skip(c))]
fn written_params(a: u8, (b, s): (u8, String), c: Vec<u8>) -> usize {
    a as usize + b as usize + s.len() + c.len()
}

#[test]
fn block_fragment_bodies_run_inside_the_span() {
    // One row per function: name, the function, its result for 1, its fields.
    #[allow(clippy::type_complexity)]
    let cases: [(&str, fn(u8) -> u8, u8, &str); 3] = [
        ("block_body", block_body, 2, "x=1"),
        ("pub_block_body", pub_block_body, 2, "x=1"),
        ("relayed_body", relayed_body, 4, "y=1"),
    ];
    for (name, f, value, fields) in cases {
        let (got, rec) = recorded(|| f(1));
        assert_eq!(got, value, "{}", name);
        let s = rec.span(name);
        assert_eq!(s.level, Level::INFO, "{}", name);
        assert_eq!(s.fields_text(), fields, "{}", name);
        assert_eq!(rec.log, vec![Activity::NewSpan(s.id), Activity::Enter(s.id), Activity::Exit(s.id)], "{}", name);
    }
}

#[test]
fn arguments_from_fragments_are_read() {
    let (got, rec) = recorded(|| vis_args(5));
    assert_eq!(got, 5);
    let s = rec.span("vis_args");
    assert_eq!(s.level, Level::DEBUG);
    assert_eq!(s.fields_text(), "n=5");

    let ((), rec) = recorded(outer);
    let (o, r) = (rec.span("outer"), rec.span("root_span"));
    assert_eq!((o.parent, r.parent), (None, None));
    assert_eq!(rec.enters_exits(r.id), (1, 1));

    let ((), rec) = recorded(warn_path);
    assert_eq!(rec.span("warn_path").level, Level::WARN);

    let ((), rec) = recorded(field_fragment);
    assert_eq!(rec.span("field_fragment").fields_text(), "a=1");

    let (got, rec) = recorded(|| empty_in_args(6));
    assert_eq!(got, 6);
    let s = rec.span("empty_in_args");
    assert_eq!(s.level, Level::WARN);
    assert_eq!(s.fields_text(), "");
}

#[test]
fn async_block_fragment_body_records_its_return_value() {
    let (got, rec) = recorded(|| morvane::block_on(async_block_body(1)));
    assert_eq!(got, 5);
    let s = rec.span("async_block_body");
    assert_eq!(s.fields_text(), "a=1");
    assert_eq!(rec.events.len(), 1);
    assert_eq!(rec.events[0].parent, Some(s.id));
    assert_eq!(rec.events[0].fields_text(), "return=?5");
}

#[test]
fn pattern_fragments_bind_fields_like_written_patterns() {
    let (got, rec) = recorded(|| pat_params(1, (2, "ab".into()), vec![3]));
    assert_eq!(got, 6);
    assert_eq!(rec.span("pat_params").fields_text(), r#"a=1 b=?2 s=?"ab""#);
    let (_, written) = recorded(|| written_params(1, (2, "ab".into()), vec![3]));
    assert_eq!(written.span("written_params").fields_text(), r#"a=1 b=?2 s=?"ab""#);
}
