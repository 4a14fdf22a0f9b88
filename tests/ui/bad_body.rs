// A body that does not parse is still instrumented (the warnings show it); rustc reports
// the body's own error. A `const fn` whose body does not parse is rewritten too.
use morvane_instrument::instrument;

#[instrument(unrecognised)]
pub fn body_does_not_parse() -> u8 {
    let x = ;
    x
}

#[instrument(unrecognised)]
pub const fn const_body_does_not_parse() -> u8 {
    let y = ;
    y
}
