// Unrecognised input is no error: one deprecation warning per token tree, at that token,
// and the options around it still take effect.
use morvane_instrument::instrument;

#[instrument(foo)]
pub fn one_identifier() {}

#[instrument(foo = 1)]
pub fn three_tokens() {}

#[instrument(a::b)]
pub fn path_counts_each_colon() {}

#[instrument(level = "info", (x, y), [z])]
pub fn groups_count_once() {}

#[instrument(skip_all = true)]
pub fn value_after_a_flag(a: u8) -> u8 {
    a
}

#[instrument(err = "named")]
pub fn err_with_a_value() -> Result<(), String> {
    Ok(())
}

#[instrument(Skip_all, r#name)]
pub fn near_keywords() {}

// The string literal after the two unrecognised tokens names the span.
#[instrument(r#name = "renamed")]
pub fn raw_keyword_then_name() {}

#[derive(Debug)]
pub struct S;

impl S {
    #[instrument(x)]
    pub fn method(&self) {}
}

#[instrument(y)]
pub async fn async_fn() {}

// Functions whose future is instrumented in place warn as well, on both roads.
pub type BoxFuture<'a> = std::pin::Pin<Box<dyn std::future::Future<Output = u8> + 'a>>;

impl S {
    #[instrument(boxed_block)]
    pub fn boxed(&self) -> BoxFuture<'_> {
        Box::pin(async move { 1 })
    }

    #[instrument(inner_fn)]
    pub fn inner(&self) -> BoxFuture<'_> {
        async fn run(_self: &S) -> u8 {
            1
        }
        Box::pin(run(self))
    }
}
