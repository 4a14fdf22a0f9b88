// Level values that name no level.
use morvane_instrument::instrument;

#[instrument(level = "verbose")]
pub fn unknown_name_at_the_end() {}

#[instrument(level = "information", skip(x))]
pub fn unknown_name_before_a_comma(x: u8) {}

#[instrument(level = 0)]
pub fn zero() {}

#[instrument(level = 6)]
pub fn six() {}

#[instrument(level = 18446744073709551616)]
pub fn beyond_u64() {}

#[instrument(level = 1.0)]
pub fn float() {}

#[instrument(level = true)]
pub fn boolean() {}

#[instrument(level = self::Level)]
pub fn path_starting_with_a_keyword() {}

#[instrument(level)]
pub fn level_at_the_end() {}

#[instrument(level = )]
pub fn level_without_value() {}

#[instrument(err(level = "verbose"))]
pub fn event_level_unknown() -> Result<(), ()> {
    Ok(())
}
