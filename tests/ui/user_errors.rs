// Errors and lints in the user's own code keep pointing at the user's tokens.
use morvane_instrument::instrument;

pub struct NotDebug;

#[instrument]
pub fn wrong_return_type() -> u8 {
    "text"
}

#[instrument]
pub async fn async_wrong_return_type() -> u8 {
    "text"
}

#[instrument(fields(value = undefined_name))]
pub fn unknown_name_in_fields() {}

#[instrument]
pub fn parameter_without_debug(value: NotDebug) {
    let _ = value;
}

#[instrument(skip(unused))]
pub fn skipped_parameter_is_unused(unused: u8) {}

#[instrument]
pub fn recorded_parameter_is_used(used: u8) {}

#[instrument(err)]
pub fn err_without_result() -> u8 {
    1
}
