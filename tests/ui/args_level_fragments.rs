// A level handed over by a declarative macro is read as the written one: a
// `-1` fragment, an expression or a literal, names no level and gets the
// same error at the same place; `3` is a level either way.
use morvane_instrument::instrument;

macro_rules! by_expr {
    ($name:ident, $l:expr) => {
        #[instrument(level = $l, skip_all)]
        pub fn $name() {}
    };
}

macro_rules! by_literal {
    ($name:ident, $l:literal) => {
        #[instrument(level = $l, skip_all)]
        pub fn $name() {}
    };
}

by_expr!(expr_minus_one, -1);
by_literal!(literal_minus_one, -1);
by_expr!(expr_three, 3);
by_literal!(literal_three, 3);

#[instrument(level = -1, skip_all)]
pub fn written_minus_one() {}
