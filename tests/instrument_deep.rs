// A body nested deeper than the parser follows is still instrumented, from its raw tokens.

use morvane_instrument::instrument;
use std::future::Future;
use std::pin::Pin;

fn id(x: u8) -> u8 {
    x
}

#[rustfmt::skip]
#[instrument(ret, fields(depth = 300))]
fn deeply_nested(v: u8) -> u8 {
    id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(id(v))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))
}

#[test]
fn deeply_nested_body_is_instrumented() {
    morvane::reset();
    assert_eq!(deeply_nested(7), 7);
    let rec = morvane::take();
    let s = rec.span("deeply_nested");
    assert_eq!(s.fields_text(), "v=7 depth=300");
    assert_eq!(rec.events[0].fields_text(), "return=?7");
    assert_eq!(rec.events[0].parent, Some(s.id));
}

// Long chains and sequences are read in loops, not by nesting: at any length
// the body is read completely, so a function that builds its future keeps its
// behaviour. Each body below repeats a piece 4,000 times (rustc 1.95 itself
// overflows its stack on sums and method chains of 6,000): `four_thousand!`
// hands `[name local]` and the repeated piece to `long_fn!`, and the piece
// names the function's local by the name it was given.
macro_rules! four_thousand {
    (@1 $head:tt $($t:tt)*) => { four_thousand!(@4 $head $($t)* $($t)* $($t)* $($t)*); };
    (@4 $head:tt $($t:tt)*) => { four_thousand!(@40 $head $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)*); };
    (@40 $head:tt $($t:tt)*) => { four_thousand!(@400 $head $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)*); };
    (@400 $head:tt $($t:tt)*) => { long_fn!($head $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)*); };
}

#[derive(Debug, Clone, Copy)]
struct Count(u32);

impl Count {
    fn inc(self) -> Count {
        Count(self.0 + 1)
    }
}

macro_rules! long_fn {
    // A sum of 4,001 terms, in the body and in a field's value.
    ([sum $n:ident] $($t:tt)*) => {
        #[instrument(fields(d = 0 $($t)*))]
        fn sum($n: u32) -> impl Future<Output = u32> {
            async move {
                morvane::yield_now().await;
                $n $($t)*
            }
        }
    };
    // 4,000 method calls in a boxed future.
    ([calls $n:ident] $($t:tt)*) => {
        #[instrument]
        fn calls($n: u32) -> Pin<Box<dyn Future<Output = u32>>> {
            Box::pin(async move {
                morvane::yield_now().await;
                Count($n) $($t)* .0
            })
        }
    };
    // An `else if` chain of 4,000 branches.
    ([branches $n:ident] $($t:tt)*) => {
        #[instrument]
        #[allow(clippy::ifs_same_cond, clippy::if_same_then_else)]
        fn branches($n: u32) -> impl Future<Output = u32> {
            async move {
                morvane::yield_now().await;
                if $n == 0 { 0 } $($t)* else { $n }
            }
        }
    };
    // 4,000 statements.
    ([statements $n:ident] $($t:tt)*) => {
        #[instrument]
        fn statements(mut $n: u32) -> Pin<Box<dyn Future<Output = u32>>> {
            Box::pin(async move {
                morvane::yield_now().await;
                $($t)*
                $n
            })
        }
    };
}

four_thousand!(@1 [sum n] + 1);
four_thousand!(@1 [calls n] .inc());
four_thousand!(@1 [branches n] else if n == 1 { 1 });
four_thousand!(@1 [statements n] n += 1;);

#[test]
fn long_chains_keep_the_future_instrumented() {
    type Made = Pin<Box<dyn Future<Output = u32>>>;
    // Name, the future's maker, its value, the span's fields.
    type Case = (&'static str, fn() -> Made, u32, &'static str);
    let cases: [Case; 4] = [
        ("sum", || Box::pin(sum(1)), 4_001, "n=1 d=4000"),
        ("calls", || calls(1), 4_001, "n=1"),
        ("branches", || Box::pin(branches(2)), 2, "n=2"),
        ("statements", || statements(1), 4_001, "n=1"),
    ];
    for (name, make, value, fields) in cases {
        morvane::reset();
        let future = make();
        // The span belongs to the future: made when it first runs, entered
        // around each of its two polls.
        assert!(morvane::snapshot().spans.is_empty(), "{name}");
        assert_eq!(morvane::block_on(future), value, "{name}");
        let rec = morvane::take();
        let s = rec.span(name);
        assert_eq!(s.fields_text(), fields, "{name}");
        assert_eq!(rec.enters_exits(s.id), (2, 2), "{name}");
    }
}
