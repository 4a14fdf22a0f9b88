// A `const fn` whose body holds a long chain is refused with the one error at
// the attribute, as a short one is. Each body repeats a piece 4,000 times:
// `four_thousand!` hands `[name]` and the repeated piece to `long_const_fn!`.
use morvane_instrument::instrument;

macro_rules! four_thousand {
    (@1 $head:tt $($t:tt)*) => { four_thousand!(@4 $head $($t)* $($t)* $($t)* $($t)*); };
    (@4 $head:tt $($t:tt)*) => { four_thousand!(@40 $head $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)*); };
    (@40 $head:tt $($t:tt)*) => { four_thousand!(@400 $head $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)*); };
    (@400 $head:tt $($t:tt)*) => { long_const_fn!($head $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)* $($t)*); };
}

pub struct Count(pub u32);

impl Count {
    pub const fn inc(self) -> Count {
        Count(self.0 + 1)
    }
}

macro_rules! long_const_fn {
    ([sum] $($t:tt)*) => {
        #[instrument]
        pub const fn sum() -> u32 {
            0 $($t)*
        }
    };
    ([calls] $($t:tt)*) => {
        #[instrument]
        pub const fn calls() -> u32 {
            Count(0) $($t)* .0
        }
    };
    ([branches $n:ident] $($t:tt)*) => {
        #[instrument]
        pub const fn branches($n: u32) -> u32 {
            if $n == 0 { 0 } $($t)* else { $n }
        }
    };
}

four_thousand!(@1 [sum] + 1);
four_thousand!(@1 [calls] .inc());
four_thousand!(@1 [branches n] else if n == 1 { 1 });
