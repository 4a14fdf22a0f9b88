// The `skip` list: its grammar, repeated names, and names that match no parameter. A
// name that matches no parameter leaves the function in place.
use morvane_instrument::instrument;

#[instrument(skip)]
pub fn skip_at_the_end(a: u8) {}

#[instrument(skip[a])]
pub fn skip_in_brackets(a: u8) {}

#[instrument(skip(,))]
pub fn skip_lone_comma(a: u8) {}

#[instrument(skip(a b))]
pub fn skip_missing_comma(a: u8, b: u8) {}

#[instrument(skip(1))]
pub fn skip_literal(a: u8) {}

#[instrument(skip(a, b, a))]
pub fn skip_twice(a: u8, b: u8) {}

#[instrument(skip(a, a, 1))]
pub fn skip_syntax_before_repetition(a: u8) {}

#[instrument(skip(y))]
pub fn skip_unknown(x: u8) -> u8 {
    x
}

#[instrument(skip(self))]
pub fn skip_self_without_receiver(x: u8) -> u8 {
    x
}

#[allow(unused_parens)]
#[instrument(skip(x))]
pub fn skip_name_bound_in_parentheses((x): u8) -> u8 {
    x
}

pub struct S;

impl S {
    #[instrument(skip(other), ret)]
    pub fn method(&self, one: u8) -> u8 {
        one
    }
}

pub fn still_callable() -> u8 {
    skip_unknown(1) + S.method(2)
}
