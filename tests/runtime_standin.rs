// The recording stand-in, driven by hand-written code of the shapes that `#[instrument]`
// generates, so that a fault of the stand-in is told apart from a fault of the macro.

use morvane::{Activity, Level, Recorded};

#[test]
fn span_accepts_every_field_form() {
    morvane::reset();
    let a = 3u32;
    let b = vec![1u8, 2];
    let y = "why";
    let z = "zed";
    struct P {
        q: u8,
    }
    let p = P { q: 9 };
    const BRACED: &str = "computed.name";
    let span = ::morvane::span!(
        target: module_path!(),
        ::morvane::Level::WARN,
        "all_forms",
        a = a,
        b = ::morvane::field::debug(&b),
        x = ::morvane::field::Empty,
        ?y,
        %z,
        a.b.c = 1,
        {BRACED} = 2,
        d = ?b,
        e = %z,
        ?p.q,
        self.kw = true,
        r#type = 'c',
    );
    assert!(!span.is_disabled());
    let rec = morvane::take();
    let s = rec.span("all_forms");
    assert_eq!(s.target, module_path!());
    assert_eq!(s.level, Level::WARN);
    assert_eq!(s.parent, None);
    assert_eq!(
        s.fields_text(),
        "a=3 b=?[1, 2] x=<empty> y=?\"why\" z=%zed a.b.c=1 computed.name=2 d=?[1, 2] e=%zed \
         p.q=?9 self.kw=true r#type=c"
    );
    assert_eq!(s.field("a"), Some(&Recorded::Value("3".into())));
    assert_eq!(rec.log, vec![Activity::NewSpan(s.id)]);
}

#[test]
fn trailing_comma_is_optional_and_fields_may_be_absent() {
    morvane::reset();
    let _s1 = ::morvane::span!(target: "t", ::morvane::Level::INFO, "no_fields",);
    let _s2 = ::morvane::span!(target: "t", ::morvane::Level::INFO, "no_comma");
    let _s3 = ::morvane::span!(target: "t", ::morvane::Level::INFO, "last_no_comma", x = 1, y = 2);
    ::morvane::event!(target: "t", ::morvane::Level::INFO);
    ::morvane::event!(target: "t", ::morvane::Level::INFO, return = ?1,);
    let rec = morvane::take();
    assert_eq!(rec.span("no_fields").fields, vec![]);
    assert_eq!(rec.span("no_comma").fields, vec![]);
    assert_eq!(rec.span("last_no_comma").fields_text(), "x=1 y=2");
    assert_eq!(rec.events.len(), 2);
    assert_eq!(rec.events[1].fields_text(), "return=?1");
}

#[test]
fn value_types_are_recorded_as_text() {
    morvane::reset();
    let s: &str = "s";
    let mut owned = String::from("o");
    let o = &mut owned;
    let r = &&7u8;
    let n = std::num::NonZeroU32::new(5).unwrap();
    let w = std::num::Wrapping(6i64);
    let _span = ::morvane::span!(
        target: "t", ::morvane::Level::INFO, "values",
        s = s, o = o, r = r, n = n, w = w, f = 1.5f64, neg = -2i8, big = u128::MAX, b = false,
    );
    let rec = morvane::take();
    assert_eq!(
        rec.span("values").fields_text(),
        format!("s=s o=o r=7 n=5 w=6 f=1.5 neg=-2 big={} b=false", u128::MAX)
    );
}

#[test]
fn parents_explicit_contextual_and_root() {
    morvane::reset();
    let outer = ::morvane::span!(target: "t", ::morvane::Level::INFO, "outer",);
    let outer_id = outer.id().unwrap();
    let _g = outer.enter();
    let _contextual = ::morvane::span!(target: "t", ::morvane::Level::INFO, "contextual",);
    let _root = ::morvane::span!(target: "t", parent: None, ::morvane::Level::INFO, "root",);
    let other = ::morvane::span!(target: "t", parent: None, ::morvane::Level::INFO, "other",);
    let _by_ref = ::morvane::span!(target: "t", parent: &other, ::morvane::Level::INFO, "by_ref",);
    let _by_id =
        ::morvane::span!(target: "t", parent: other.id(), ::morvane::Level::INFO, "by_id",);
    let rec = morvane::snapshot();
    let other_id = rec.span("other").id;
    assert_eq!(rec.span("outer").parent, None);
    assert_eq!(rec.span("contextual").parent, Some(outer_id));
    assert_eq!(rec.span("root").parent, None);
    assert_eq!(rec.span("by_ref").parent, Some(other_id));
    assert_eq!(rec.span("by_id").parent, Some(other_id));
}

#[test]
fn plain_form_gates_enters_and_links() {
    fn body(cause_a: &morvane::Span, cause_b: Option<morvane::Id>) -> u8 {
        let __morvane_attr_span;
        let __morvane_attr_guard;
        if ::morvane::level_enabled!(::morvane::Level::DEBUG)
            || ::morvane::if_log_enabled!(::morvane::Level::DEBUG, { true } else { false })
        {
            __morvane_attr_span =
                ::morvane::span!(target: module_path!(), ::morvane::Level::DEBUG, "body",);
            for cause in [cause_a.id(), cause_b] {
                __morvane_attr_span.follows_from(cause);
            }
            __morvane_attr_guard = __morvane_attr_span.enter();
        }
        ::morvane::event!(target: module_path!(), ::morvane::Level::ERROR, error = %"bad");
        7
    }

    morvane::reset();
    let a = ::morvane::span!(target: "t", ::morvane::Level::INFO, "a",);
    let b = ::morvane::span!(target: "t", ::morvane::Level::INFO, "b",);
    assert_eq!(body(&a, b.id()), 7);
    let rec = morvane::take();
    let s = rec.span("body");
    let (a, b) = (rec.span("a").id, rec.span("b").id);
    assert_eq!(s.follows_from, vec![a, b]);
    assert_eq!(
        &rec.log[2..],
        &[
            Activity::NewSpan(s.id),
            Activity::FollowsFrom { span: s.id, cause: a },
            Activity::FollowsFrom { span: s.id, cause: b },
            Activity::Enter(s.id),
            Activity::Event(0),
            Activity::Exit(s.id),
        ]
    );
    assert_eq!(rec.events[0].parent, Some(s.id));
    assert_eq!(rec.events[0].fields_text(), "error=%bad");

    // A disabled level creates nothing, and an event at a disabled level is dropped.
    morvane::set_enabled(&[Level::INFO]);
    let none = morvane::Span::none();
    assert_eq!(body(&none, None), 7);
    let rec = morvane::take();
    assert!(rec.spans.is_empty() && rec.events.is_empty() && rec.log.is_empty());
}

#[test]
fn async_form_instruments_or_awaits_bare() {
    async fn body() -> u8 {
        let __morvane_attr_span =
            ::morvane::span!(target: module_path!(), ::morvane::Level::TRACE, "async_body",);
        let __morvane_instrument_future = async move {
            let x = async move {
                morvane::yield_now().await;
                5u8
            }
            .await;
            ::morvane::event!(target: module_path!(), ::morvane::Level::TRACE, return = ?x);
            x
        };
        if !__morvane_attr_span.is_disabled() {
            ::morvane::Instrument::instrument(__morvane_instrument_future, __morvane_attr_span)
                .await
        } else {
            __morvane_instrument_future.await
        }
    }

    morvane::reset();
    assert_eq!(morvane::block_on(body()), 5);
    let rec = morvane::take();
    let s = rec.span("async_body");
    assert_eq!(rec.log[..2], [Activity::NewSpan(s.id), Activity::Instrument(Some(s.id))]);
    // Polled twice, so entered and exited twice; the event lies inside the span.
    assert_eq!(rec.enters_exits(s.id), (2, 2));
    assert_eq!(rec.events_in(s.id).len(), 1);
    assert_eq!(rec.events[0].fields_text(), "return=?5");
    assert_eq!(morvane::current(), None);

    morvane::set_enabled(&[Level::DEBUG]);
    assert_eq!(morvane::block_on(body()), 5);
    let rec = morvane::take();
    assert!(rec.spans.is_empty() && rec.events.is_empty() && rec.log.is_empty());
    // Instrumenting with a disabled span is recorded, so that a test can tell it from
    // awaiting the future bare.
    morvane::block_on(::morvane::Instrument::instrument(async {}, morvane::Span::none()));
    assert_eq!(morvane::take().log, [Activity::Instrument(None)]);
}

#[test]
fn fields_of_a_disabled_span_are_not_evaluated() {
    morvane::reset();
    morvane::set_enabled(&[]);
    let mut evaluated = false;
    let span = ::morvane::span!(target: "t", ::morvane::Level::ERROR, "off", x = {
        evaluated = true;
        1
    });
    assert!(span.is_disabled());
    assert!(!evaluated);
    assert!(morvane::take().spans.is_empty());
}
