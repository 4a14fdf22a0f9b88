// `skip` names are checked against the parameters that the span records: the function's
// own in an async fn and on the async block road, the inner function's on the inner
// function road, where `_self` is recorded (and skipped) as `self`.
use morvane_instrument::instrument;
use std::future::Future;
use std::pin::Pin;

pub type BoxFuture<'a> = Pin<Box<dyn Future<Output = u8> + 'a>>;

#[instrument(skip(missing))]
pub async fn async_fn(x: u8) -> u8 {
    x
}

#[derive(Debug)]
pub struct S;

impl S {
    #[instrument(skip(self, n))]
    pub fn block_road_ok(&self, n: u8) -> BoxFuture<'_> {
        Box::pin(async move { n })
    }

    #[instrument(skip(m))]
    pub fn block_road_unknown(&self, n: u8) -> BoxFuture<'_> {
        Box::pin(async move { n })
    }

    #[instrument(skip(self, k))]
    pub fn inner_road_ok(&self, n: u8) -> BoxFuture<'_> {
        async fn run(_self: &S, k: u8) -> u8 {
            k
        }
        Box::pin(run(self, n))
    }

    #[instrument(skip(_self))]
    pub fn inner_road_underscore_self(&self, n: u8) -> BoxFuture<'_> {
        async fn run(_self: &S, k: u8) -> u8 {
            k
        }
        Box::pin(run(self, n))
    }

    #[instrument(skip(n))]
    pub fn inner_road_outer_name(&self, n: u8) -> BoxFuture<'_> {
        async fn run(_self: &S, k: u8) -> u8 {
            k
        }
        Box::pin(run(self, n))
    }
}
