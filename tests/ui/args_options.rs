// Malformed or repeated options: each error ends the argument parse, and the function is
// not emitted.
use morvane_instrument::instrument;

#[instrument(name = "a", name = "b")]
pub fn repeated_name() {}

#[instrument("a", "b")]
pub fn two_bare_names() {}

#[instrument(name = "a", "b")]
pub fn name_then_bare() {}

#[instrument("b", name = "a")]
pub fn bare_then_name() {}

#[instrument(target = "t", parent = p, parent = q)]
pub fn repeated_parent() {}

#[instrument(follows_from = a, follows_from = b)]
pub fn repeated_follows_from() {}

#[instrument(foo, level = 1, level = 2)]
pub fn repeated_level_after_unrecognised() {}

#[instrument(skip(a), skip())]
pub fn repeated_skip(a: u8) {}

#[instrument(skip_all, skip())]
pub fn skip_after_skip_all() {}

#[instrument(skip(a), skip_all)]
pub fn skip_all_after_skip(a: u8) {}

#[instrument(skip_all, skip_all)]
pub fn repeated_skip_all() {}

#[instrument(fields(), fields(a))]
pub fn repeated_fields() {}

#[instrument(name = "a", name)]
pub fn repeated_before_its_value() {}

#[instrument(name)]
pub fn name_at_the_end() {}

#[instrument(name "n")]
pub fn name_without_equals() {}

#[instrument(name = self)]
pub fn name_is_a_keyword() {}

#[instrument(name = )]
pub fn name_without_value() {}

#[instrument(parent = )]
pub fn parent_without_value() {}
