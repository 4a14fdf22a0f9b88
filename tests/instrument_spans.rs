// Plain (non-async) instrumented functions: the span they create, its name, target,
// level, parent, follows-from links and fields, and the level gate.

use morvane::{Activity, Level, Record};
use morvane_instrument::instrument;

fn recorded<R>(f: impl FnOnce() -> R) -> (R, Record) {
    morvane::reset();
    let value = f();
    (value, morvane::take())
}

#[derive(Debug, Clone)]
#[allow(dead_code)]
struct Point {
    x: i32,
    y: (u8, u8),
    z: bool,
}

#[instrument]
fn params(a: u32, b: Vec<u8>, s: &str, o: String, c: char, n: std::num::NonZeroU8, t: (u8, u8)) -> u32 {
    ::morvane::event!(target: "body", ::morvane::Level::INFO, inside = true);
    a + b.len() as u32 + s.len() as u32 + o.len() as u32 + c as u32 + n.get() as u32 + t.0 as u32
}

#[test]
fn plain_function_records_its_parameters_and_is_entered_around_its_body() {
    let n = std::num::NonZeroU8::new(4).unwrap();
    let (value, rec) = recorded(|| params(1, vec![1, 2], "hi", "own".into(), 'x', n, (5, 6)));
    assert_eq!(value, 1 + 2 + 2 + 3 + 'x' as u32 + 4 + 5);
    let s = rec.span("params");
    assert_eq!(s.target, module_path!());
    assert_eq!(s.level, Level::INFO);
    assert_eq!(s.parent, None);
    assert_eq!(s.fields_text(), "a=1 b=?[1, 2] s=hi o=own c=?'x' n=4 t=?(5, 6)");
    assert_eq!(
        rec.log,
        vec![Activity::NewSpan(s.id), Activity::Enter(s.id), Activity::Event(0), Activity::Exit(s.id)]
    );
    assert_eq!(rec.events[0].parent, Some(s.id));
}

#[allow(unused_parens, clippy::too_many_arguments)]
#[instrument]
fn patterns(
    (a, b): (u8, u8),
    Point { x, y: (p, q), .. }: Point,
    &r: &u8,
    _: u8,
    (ignored): u8,
    mut m: String,
    ref_s: &&str,
    all @ (_, _): (u8, u8),
) {
    m.push('!');
    let _ = (a, b, x, p, q, r, ignored, m, ref_s, all);
}

#[test]
fn parameter_patterns_record_the_names_they_bind() {
    let point = Point { x: -1, y: (2, 3), z: true };
    let ((), rec) = recorded(|| patterns((1, 2), point, &7, 0, 9, "m".into(), &"rs", (4, 5)));
    // Inside tuple and struct patterns every binding is recorded with Debug; a
    // reference pattern keeps the record type of the declared type.
    assert_eq!(
        rec.span("patterns").fields_text(),
        "a=?1 b=?2 x=?-1 p=?2 q=?3 r=7 m=m ref_s=rs all=?(4, 5)"
    );
}

#[derive(Debug)]
struct Counter {
    count: u32,
    items: Vec<&'static str>,
}

impl Counter {
    #[instrument]
    fn by_ref(&self, step: u32) -> u32 {
        self.count + step
    }

    #[instrument]
    fn by_mut(&mut self) {
        self.count += 1;
    }

    #[instrument]
    fn by_value(self) -> u32 {
        self.count
    }

    #[instrument]
    fn boxed(self: Box<Self>) -> u32 {
        self.count
    }

    // The receiver is written out as a typed `self` on purpose: that form is
    // what this method checks.
    #[allow(clippy::needless_arbitrary_self_type)]
    #[instrument]
    fn typed(self: &Self) -> u32 {
        self.count
    }

    #[instrument]
    fn consume_mut(mut self) -> u32 {
        self.count += 10;
        self.count
    }

    #[instrument(skip(self))]
    fn skipped(&self) {}

    #[instrument(fields(len = self.items.len(), first = ?self.items.first()))]
    fn self_in_fields(&self) {}

    #[instrument(skip_all, fields(kind = std::any::type_name::<Self>()))]
    fn self_type_in_fields(&self) {}
}

#[test]
fn receivers_are_recorded_as_self() {
    let ((), rec) = recorded(|| {
        let mut c = Counter { count: 1, items: vec!["a"] };
        c.by_ref(2);
        c.by_mut();
        c.skipped();
        c.self_in_fields();
        c.self_type_in_fields();
        Box::new(Counter { count: 7, items: vec![] }).boxed();
        c.typed();
        Counter { count: 5, items: vec![] }.consume_mut();
        c.by_value();
    });
    let shown = |name: &str| rec.span(name).fields_text();
    assert_eq!(shown("by_ref"), "self=?Counter { count: 1, items: [\"a\"] } step=2");
    assert_eq!(shown("by_mut"), "self=?Counter { count: 1, items: [\"a\"] }");
    assert_eq!(shown("by_value"), "self=?Counter { count: 2, items: [\"a\"] }");
    assert_eq!(shown("boxed"), "self=?Counter { count: 7, items: [] }");
    assert_eq!(shown("typed"), "self=?Counter { count: 2, items: [\"a\"] }");
    assert_eq!(shown("consume_mut"), "self=?Counter { count: 5, items: [] }");
    assert_eq!(shown("skipped"), "");
    assert_eq!(
        shown("self_in_fields"),
        "self=?Counter { count: 2, items: [\"a\"] } len=1 first=?Some(\"a\")"
    );
    assert_eq!(shown("self_type_in_fields"), format!("kind={}", std::any::type_name::<Counter>()));
}

const BRACED_NAME: &str = "from.a.const";

#[instrument(skip(b))]
fn skip_one(a: u8, b: Vec<u8>) -> usize {
    a as usize + b.len()
}

#[instrument(skip(a, b,))]
fn skip_two(a: u8, b: u8, c: u8) -> u8 {
    a + b + c
}

#[instrument(skip_all, fields(extra = 1))]
fn skip_all_keeps_fields(a: u8, b: &str) -> usize {
    a as usize + b.len()
}

#[instrument(fields(x))]
fn shadowed_by_empty(x: u8, y: u8) -> u8 {
    x + y
}

#[instrument(fields(%y, ?z))]
fn shadowed_by_sigil(y: &str, z: u8) -> usize {
    y.len() + z as usize
}

#[instrument(fields(x.len = x.len(), {BRACED_NAME} = 2, y.z.y = 3))]
fn dotted_names(x: Vec<u8>, y: u8) -> u8 {
    y + x.len() as u8
}

#[instrument(fields(a.a = 1, {"b"} = 9))]
fn dotted_same(a: u8, b: u8) -> u8 {
    a + b
}

#[instrument(fields(doubled = a * 2, shown = %a, debugged = ?b, late = ::morvane::field::Empty, t.k = true,))]
fn field_values(a: u8, b: &[u8]) -> usize {
    a as usize + b.len()
}

#[instrument(fields(a = a + 1))]
fn field_replaces_parameter(a: u8) -> u8 {
    a
}

#[instrument]
fn impl_trait_argument(x: impl std::fmt::Debug, y: impl Into<u8> + std::fmt::Debug) -> u8 {
    let _ = x;
    y.into()
}

#[instrument(fields({"raw.braced"}, self.kw = "s", type))]
fn braced_and_keyword_names() {}

#[test]
fn skip_and_fields_shape_the_recorded_fields() {
    let ((), rec) = recorded(|| {
        skip_one(1, vec![2]);
        skip_two(1, 2, 3);
        skip_all_keeps_fields(1, "b");
        shadowed_by_empty(1, 2);
        shadowed_by_sigil("why", 4);
        dotted_names(vec![1, 2], 5);
        dotted_same(1, 2);
        field_values(3, &[1, 2]);
        braced_and_keyword_names();
        field_replaces_parameter(1);
        impl_trait_argument("x", 3u8);
        #[instrument(fields(local = true))]
        fn in_statement_position(v: &str) {}
        in_statement_position("here");
    });
    let cases = [
        ("skip_one", "a=1"),
        ("skip_two", "c=3"),
        ("skip_all_keeps_fields", "extra=1"),
        // A one-part `fields` name replaces the parameter of that name.
        ("shadowed_by_empty", "y=2 x=<empty>"),
        ("shadowed_by_sigil", "y=%why z=?4"),
        // Only a dotted name whose first and last parts equal the parameter shadows it.
        ("dotted_names", "x=?[1, 2] x.len=2 from.a.const=2 y.z.y=3"),
        // A braced name never shadows.
        ("dotted_same", "b=2 a.a=1 b=9"),
        ("field_values", "a=3 b=?[1, 2] doubled=6 shown=%3 debugged=?[1, 2] late=<empty> t.k=true"),
        ("braced_and_keyword_names", "raw.braced=<empty> self.kw=s type=<empty>"),
        ("field_replaces_parameter", "a=2"),
        ("impl_trait_argument", "x=?\"x\" y=?3"),
        ("in_statement_position", "v=here local=true"),
    ];
    for (name, fields) in cases {
        assert_eq!(rec.span(name).fields_text(), fields, "span {}", name);
    }
}

const SPAN_NAME: &str = "named.by.const";
const TARGET: &str = "target.by.const";

#[instrument(name = "custom")]
fn named() {}

#[instrument("bare")]
fn bare_name() {}

#[instrument(name = SPAN_NAME)]
fn name_ident() {}

#[instrument(target = "my::target")]
fn targeted() {}

#[instrument(target = TARGET)]
fn target_ident() {}

#[instrument]
fn r#match() {}

mod nested {
    #[morvane_instrument::instrument]
    pub fn in_module() {}
}

#[test]
fn name_and_target() {
    let ((), rec) = recorded(|| {
        named();
        bare_name();
        name_ident();
        targeted();
        target_ident();
        r#match();
        nested::in_module();
    });
    let names: Vec<&str> = rec.spans.iter().map(|s| s.name.as_str()).collect();
    assert_eq!(
        names,
        ["custom", "bare", "named.by.const", "targeted", "target_ident", "r#match", "in_module"]
    );
    assert_eq!(rec.span("custom").target, module_path!());
    assert_eq!(rec.span("targeted").target, "my::target");
    assert_eq!(rec.span("target_ident").target, "target.by.const");
    assert_eq!(rec.span("in_module").target, format!("{}::nested", module_path!()));
}

#[instrument(level = "trace")]
fn lvl_trace_str() {}
#[instrument(level = "Debug")]
fn lvl_debug_mixed_case() {}
#[instrument(level = "INFO")]
fn lvl_info_upper() {}
#[instrument(level = r"warn")]
fn lvl_warn_raw() {}
#[instrument(level = 5)]
fn lvl_error_int() {}
#[instrument(level = 1u8)]
fn lvl_trace_suffixed() {}
#[instrument(level = 0x4)]
fn lvl_warn_hex() {}
#[instrument(level = morvane::Level::DEBUG)]
fn lvl_path() {}
#[instrument(level = Level::ERROR)]
fn lvl_imported_path() {}

#[test]
fn levels_in_every_written_form() {
    let cases: [(fn(), &str, Level); 9] = [
        (lvl_trace_str, "lvl_trace_str", Level::TRACE),
        (lvl_debug_mixed_case, "lvl_debug_mixed_case", Level::DEBUG),
        (lvl_info_upper, "lvl_info_upper", Level::INFO),
        (lvl_warn_raw, "lvl_warn_raw", Level::WARN),
        (lvl_error_int, "lvl_error_int", Level::ERROR),
        (lvl_trace_suffixed, "lvl_trace_suffixed", Level::TRACE),
        (lvl_warn_hex, "lvl_warn_hex", Level::WARN),
        (lvl_path, "lvl_path", Level::DEBUG),
        (lvl_imported_path, "lvl_imported_path", Level::ERROR),
    ];
    for (f, name, level) in cases {
        let ((), rec) = recorded(f);
        assert_eq!(rec.span(name).level, level, "span {}", name);
        // With only the other levels enabled the gate keeps the span from being created.
        morvane::reset();
        let others: Vec<Level> = [Level::TRACE, Level::DEBUG, Level::INFO, Level::WARN, Level::ERROR]
            .into_iter()
            .filter(|l| *l != level)
            .collect();
        morvane::set_enabled(&others);
        f();
        assert!(morvane::take().spans.is_empty(), "span {} created while disabled", name);
    }
}

#[instrument(level = "debug")]
fn disabled_body(v: u8) -> u8 {
    ::morvane::event!(target: "body", ::morvane::Level::ERROR, v = v);
    v + 1
}

#[test]
fn disabled_level_runs_the_body_without_a_span() {
    morvane::reset();
    morvane::set_enabled(&[Level::INFO, Level::ERROR]);
    assert_eq!(disabled_body(1), 2);
    let rec = morvane::take();
    assert!(rec.spans.is_empty());
    assert_eq!(rec.events.len(), 1);
    assert_eq!(rec.events[0].parent, None);
}

#[instrument]
fn outer_fn() {
    inner_fn();
    rooted_fn();
}

#[instrument]
fn inner_fn() {}

#[instrument(parent = None)]
fn rooted_fn() {}

#[instrument(parent = parent)]
fn explicit_parent(parent: &morvane::Span) {}

#[instrument(target = "t", parent = id)]
fn parent_from_id(id: Option<morvane::Id>) {}

#[instrument(name = "first")]
#[inline]
#[instrument(name = "second", ret)]
fn instrumented_twice(v: u8) -> u8 {
    v
}

// The first attribute rewrites the body and passes the second one on, which then wraps
// the rewritten body: the second span is the outer one at run time.
#[test]
fn two_attributes_nest_their_spans() {
    let (value, rec) = recorded(|| instrumented_twice(4));
    assert_eq!(value, 4);
    let (first, second) = (rec.span("first"), rec.span("second"));
    assert_eq!(first.parent, Some(second.id));
    assert_eq!((first.fields_text(), second.fields_text()), ("v=4".into(), "v=4".into()));
    assert_eq!(rec.events_in(second.id).len(), 1);
}

#[test]
fn parent_is_contextual_explicit_or_none() {
    let ((), rec) = recorded(|| {
        outer_fn();
        let p = ::morvane::span!(target: "t", ::morvane::Level::INFO, "given",);
        let _g = p.enter();
        explicit_parent(&p);
        let other = ::morvane::span!(target: "t", parent: None, ::morvane::Level::INFO, "other",);
        parent_from_id(other.id());
    });
    let outer = rec.span("outer_fn").id;
    assert_eq!(rec.span("inner_fn").parent, Some(outer));
    assert_eq!(rec.span("rooted_fn").parent, None);
    assert_eq!(rec.span("explicit_parent").parent, Some(rec.span("given").id));
    assert_eq!(rec.span("parent_from_id").parent, Some(rec.span("other").id));
    assert_eq!(rec.span("parent_from_id").target, "t");
}

#[instrument(follows_from = [a.id(), b.id()])]
fn follows_two(a: &morvane::Span, b: &morvane::Span) {}

#[instrument(follows_from = causes)]
fn follows_spans(causes: &[morvane::Span]) {}

// An `Option` is iterated like any other collection of causes.
#[allow(for_loops_over_fallibles)]
#[instrument(follows_from = cause, skip(cause))]
fn follows_option(cause: Option<morvane::Id>) {}

#[test]
fn follows_from_links_every_cause_before_entering() {
    let ((), rec) = recorded(|| {
        let a = ::morvane::span!(target: "t", ::morvane::Level::INFO, "a",);
        let b = ::morvane::span!(target: "t", ::morvane::Level::INFO, "b",);
        follows_two(&a, &b);
        follows_spans(&[b.clone(), a.clone()]);
        follows_option(a.id());
        follows_option(None);
    });
    let (a, b) = (rec.span("a").id, rec.span("b").id);
    let two = rec.span("follows_two");
    assert_eq!(two.follows_from, vec![a, b]);
    assert_eq!(rec.span("follows_spans").follows_from, vec![b, a]);
    let options: Vec<_> = rec.spans.iter().filter(|s| s.name == "follows_option").collect();
    assert_eq!(options.len(), 2);
    assert_eq!(options[0].follows_from, vec![a]);
    assert_eq!(options[1].follows_from, vec![]);
    let at = |x: Activity| rec.log.iter().position(|y| *y == x).unwrap();
    assert!(at(Activity::FollowsFrom { span: two.id, cause: b }) < at(Activity::Enter(two.id)));
}

// Signatures of many shapes still compile and run when instrumented.
mod shapes {
    use morvane_instrument::instrument;
    use std::fmt::Debug;

    #[allow(clippy::multiple_bound_locations)]
    #[instrument]
    pub fn generic<T: Debug + Clone, const N: usize>(items: [T; N]) -> impl Debug
    where
        T: PartialEq,
    {
        items[0].clone()
    }

    #[instrument]
    pub fn with_lifetime<'a>(s: &'a str, _t: &'a str) -> &'a str {
        s
    }

    #[instrument]
    pub unsafe fn unsafe_fn(p: *const u8) -> u8 {
        unsafe { *p }
    }

    #[instrument]
    pub extern "C" fn extern_fn(x: i32) -> i32 {
        x * 2
    }

    #[instrument]
    pub fn inner_attributes() -> u8 {
        #![allow(unused_variables)]
        let unused = 1;
        2
    }

    #[allow(clippy::needless_return)]
    #[instrument]
    pub fn never_returns_normally(fail: bool) -> u8 {
        if fail {
            panic!("boom");
        }
        return 3;
    }

    #[instrument]
    pub fn diverges(code: u8) -> ! {
        panic!("exit {}", code)
    }

    #[instrument]
    pub fn returns_impl_iterator(n: u8) -> impl Iterator<Item = u8> {
        0..n
    }
}

#[test]
fn signatures_of_many_shapes() {
    let ((), rec) = recorded(|| {
        assert_eq!(format!("{:?}", shapes::generic([4u8, 5])), "4");
        assert_eq!(shapes::with_lifetime("s", "t"), "s");
        let byte = 9u8;
        assert_eq!(unsafe { shapes::unsafe_fn(&byte) }, 9);
        assert_eq!(shapes::extern_fn(4), 8);
        assert_eq!(shapes::inner_attributes(), 2);
        assert_eq!(shapes::never_returns_normally(false), 3);
        assert_eq!(shapes::returns_impl_iterator(3).sum::<u8>(), 3);
    });
    assert_eq!(rec.span("generic").fields_text(), "items=?[4, 5]");
    assert_eq!(rec.span("with_lifetime").fields_text(), "s=s _t=t");
    assert_eq!(rec.span("extern_fn").fields_text(), "x=4");
    assert_eq!(rec.spans.len(), 7);
    for s in &rec.spans {
        assert_eq!(rec.enters_exits(s.id), (1, 1), "span {}", s.name);
    }
}

#[test]
fn a_panicking_body_still_exits_its_span() {
    morvane::reset();
    assert!(std::panic::catch_unwind(|| shapes::never_returns_normally(true)).is_err());
    assert!(std::panic::catch_unwind(|| shapes::diverges(3)).is_err());
    let rec = morvane::take();
    let s = rec.span("never_returns_normally");
    assert_eq!(rec.enters_exits(s.id), (1, 1));
    let s = rec.span("diverges");
    assert_eq!(s.fields_text(), "code=3");
    assert_eq!(rec.enters_exits(s.id), (1, 1));
}

// Functions generated by a declarative macro: option values and parameter types arrive
// as macro fragments. A type fragment is not looked into, so it is recorded with Debug.
macro_rules! generated {
    ($name:ident, $span:literal, $lvl:literal, $t:ty, $e:expr, $skip:ident) => {
        #[instrument(name = $span, level = $lvl, skip($skip), fields(extra = $e))]
        fn $name(x: $t, y: u8, z: u8) -> u8 {
            y + z
        }
    };
}

generated!(from_macro, "generated.span", "warn", u8, 1 + 1, z);

#[test]
fn functions_generated_by_a_declarative_macro() {
    let (value, rec) = recorded(|| from_macro(1, 2, 3));
    assert_eq!(value, 5);
    let s = rec.span("generated.span");
    assert_eq!(s.level, Level::WARN);
    assert_eq!(s.fields_text(), "x=?1 y=2 extra=2");
}
