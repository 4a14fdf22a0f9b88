// A `const fn` is refused with one error at the attribute, wherever it stands.
use morvane_instrument::instrument;

#[instrument]
pub const fn item_position() {}

pub struct S;

impl S {
    #[instrument(unrecognised)]
    pub const fn impl_position() {}
}

pub fn outer() {
    #[instrument(level = "debug")]
    const fn statement_position() {}
}
