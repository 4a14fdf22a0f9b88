// Items that are not functions with a body.
use morvane_instrument::instrument;

#[instrument]
pub struct NotAFunction;

#[instrument]
pub static NOT_EITHER: u8 = 1;

pub trait Declared {
    #[instrument]
    fn declared(&self);
}
