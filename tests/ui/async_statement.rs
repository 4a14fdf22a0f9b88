// A body whose last expression is an async block followed by `;` keeps the `;`: the
// function still returns `()`, and rustc warns of the unused future as it would without
// the attribute (at the attribute, whose span the rewritten block carries).
use morvane_instrument::instrument;

#[instrument]
pub fn ends_in_async_statement() {
    async move {};
}

#[instrument]
pub fn ends_in_boxed_statement() {
    let _ = 1;
    Box::pin(async move {});
}
