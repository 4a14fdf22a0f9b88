// The `fields` list and the options of `err` and `ret`.
use morvane_instrument::instrument;

#[instrument(fields(a b))]
pub fn fields_missing_comma() {}

#[instrument(fields(,))]
pub fn fields_lone_comma() {}

#[instrument(fields(a. = 1))]
pub fn fields_dot_without_name() {}

#[instrument(fields(?%a))]
pub fn fields_two_sigils() {}

#[instrument(fields({} = 1))]
pub fn fields_empty_braces() {}

#[instrument(fields({a b} = 1))]
pub fn fields_braces_leftover() {}

#[instrument(fields(a = ))]
pub fn fields_value_missing() {}

#[instrument(fields)]
pub fn fields_at_the_end() {}

#[instrument(fields[a])]
pub fn fields_in_brackets() {}

#[instrument(err(debug))]
pub fn err_lower_case_mode() {}

#[instrument(ret(Level))]
pub fn ret_unknown_mode() {}

#[instrument(err(Debug, Display))]
pub fn err_two_modes() {}

#[instrument(err(Debug,))]
pub fn err_mode_then_comma() {}

#[instrument(err(Debug Display))]
pub fn err_missing_comma() {}

#[instrument(err(self))]
pub fn err_keyword() {}

#[instrument(err(level = 1, level = 2))]
pub fn err_two_levels() {}

#[instrument(err(Debug, level = 3, x))]
pub fn err_third_option() {}

#[instrument(err(Debug, level = 3 x))]
pub fn err_leftover_identifier() {}

#[instrument(ret(level = 2, Display, x), level = 9)]
pub fn list_error_reported_before_leftover() {}
