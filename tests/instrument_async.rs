// Async functions and functions whose body builds the future: the span is created when
// the future starts, entered around every poll, and carries the right fields.

use morvane::{Activity, Level, Record};
use morvane_instrument::instrument;
use std::future::Future;
use std::pin::Pin;

fn recorded<R>(f: impl FnOnce() -> R) -> (R, Record) {
    morvane::reset();
    let value = f();
    (value, morvane::take())
}

fn inside(rec: &Record) -> Vec<String> {
    rec.events.iter().map(|e| format!("{:?} {}", e.parent, e.fields_text())).collect()
}

#[instrument(fields(doubled = a * 2))]
async fn async_fn(a: u8, v: Vec<u8>) -> usize {
    ::morvane::event!(target: "body", ::morvane::Level::INFO, step = 1);
    morvane::yield_now().await;
    ::morvane::event!(target: "body", ::morvane::Level::INFO, step = 2);
    a as usize + v.len()
}

#[test]
fn async_fn_is_entered_around_every_poll() {
    let (value, rec) = recorded(|| morvane::block_on(async_fn(2, vec![1])));
    assert_eq!(value, 3);
    let s = rec.span("async_fn");
    assert_eq!(rec.log[..2], [Activity::NewSpan(s.id), Activity::Instrument(Some(s.id))]);
    assert_eq!(s.fields_text(), "a=2 v=?[1] doubled=4");
    assert_eq!(s.level, Level::INFO);
    assert_eq!(s.target, module_path!());
    // Polled twice: once up to the yield, once to the end.
    assert_eq!(rec.enters_exits(s.id), (2, 2));
    let id = Some(s.id);
    assert_eq!(inside(&rec), [format!("{:?} step=1", id), format!("{:?} step=2", id)]);
}

#[test]
fn async_fn_span_is_created_when_the_future_first_runs() {
    morvane::reset();
    let future = async_fn(1, vec![]);
    assert!(morvane::snapshot().spans.is_empty());
    morvane::block_on(future);
    assert_eq!(morvane::take().spans.len(), 1);
}

#[instrument(level = "debug")]
async fn async_disabled(a: u8) -> u8 {
    ::morvane::event!(target: "body", ::morvane::Level::WARN, a = a);
    morvane::yield_now().await;
    a + 1
}

#[test]
fn disabled_async_fn_awaits_its_body_bare() {
    morvane::reset();
    morvane::set_enabled(&[Level::INFO, Level::WARN]);
    assert_eq!(morvane::block_on(async_disabled(4)), 5);
    let rec = morvane::take();
    assert!(rec.spans.is_empty());
    // No `Instrument::instrument` call: the future was awaited bare.
    assert!(!rec.log.iter().any(|a| matches!(a, Activity::Instrument(_))));
    assert_eq!(inside(&rec), ["None a=4"]);
}

#[instrument(follows_from = [cause.id()], skip(cause), parent = None)]
async fn async_links(cause: &morvane::Span) {}

#[test]
fn async_fn_links_its_causes_and_takes_its_parent() {
    let ((), rec) = recorded(|| {
        let cause = ::morvane::span!(target: "t", ::morvane::Level::INFO, "cause",);
        let _g = cause.enter();
        morvane::block_on(async_links(&cause));
    });
    let s = rec.span("async_links");
    assert_eq!(s.follows_from, vec![rec.span("cause").id]);
    assert_eq!(s.parent, None);
    assert_eq!(s.fields_text(), "");
}

#[instrument]
async fn async_outer() {
    async_inner().await;
}

#[instrument]
async fn async_inner() {}

#[test]
fn nested_async_spans_take_the_entered_span_as_parent() {
    let ((), rec) = recorded(|| morvane::block_on(async_outer()));
    assert_eq!(rec.span("async_inner").parent, Some(rec.span("async_outer").id));
}

#[derive(Debug)]
struct Worker {
    items: Vec<u8>,
}

type Boxed<'a, T> = Pin<Box<dyn Future<Output = T> + Send + 'a>>;

impl Worker {
    // The shape that a trait-method desugaring writes: one boxed `async move` block.
    #[instrument(fields(len = self.items.len()))]
    fn boxed_block(&self, n: u8) -> Boxed<'_, u8> {
        Box::pin(async move {
            ::morvane::event!(target: "body", ::morvane::Level::INFO, n = n);
            morvane::yield_now().await;
            self.items.len() as u8 + n
        })
    }

    // The other desugaring: an inner `async fn` with a `_self` parameter, called through
    // a boxing call. `Self` in `fields` stands for the type of `_self`.
    #[instrument(fields(len = self.items.len(), size = std::mem::size_of::<Self>()), ret)]
    fn inner_fn(&self, n: u8) -> Boxed<'_, u8> {
        async fn run(_self: &Worker, n: u8) -> u8 {
            morvane::yield_now().await;
            _self.items.len() as u8 * n
        }
        Box::pin(run(self, n))
    }

    // An unboxed async block as the final expression: the block itself is instrumented.
    #[instrument(skip(self))]
    fn plain_block(&self, n: u8) -> impl Future<Output = u8> + '_ {
        let offset = 10;
        async move { self.items.len() as u8 + n + offset }
    }

    // A boxed future built earlier and boxed by name is not recognised: the function
    // itself is instrumented, and the future runs after its span was exited.
    #[instrument]
    fn not_recognised(&self) -> Boxed<'_, u8> {
        let future = async move {
            ::morvane::event!(target: "body", ::morvane::Level::INFO, late = true);
            self.items.len() as u8
        };
        Box::pin(future)
    }
}

#[test]
fn boxed_async_block_is_instrumented_with_the_method_parameters() {
    let w = Worker { items: vec![1, 2] };
    let (value, rec) = recorded(|| morvane::block_on(w.boxed_block(3)));
    assert_eq!(value, 5);
    let s = rec.span("boxed_block");
    assert_eq!(s.fields_text(), "self=?Worker { items: [1, 2] } n=3 len=2");
    assert_eq!(rec.enters_exits(s.id), (2, 2));
    assert_eq!(inside(&rec), [format!("{:?} n=3", Some(s.id))]);
}

#[test]
fn boxed_block_span_is_created_when_the_future_first_runs() {
    let w = Worker { items: vec![] };
    morvane::reset();
    let future = w.boxed_block(1);
    assert!(morvane::snapshot().spans.is_empty());
    morvane::block_on(future);
    assert_eq!(morvane::take().spans.len(), 1);
}

#[test]
fn inner_async_fn_is_instrumented_under_the_outer_name() {
    let w = Worker { items: vec![1, 2, 3] };
    let (value, rec) = recorded(|| morvane::block_on(w.inner_fn(2)));
    assert_eq!(value, 6);
    let s = rec.span("inner_fn");
    assert_eq!(
        s.fields_text(),
        format!(
            "self=?Worker {{ items: [1, 2, 3] }} n=2 len=3 size={}",
            std::mem::size_of::<Worker>()
        )
    );
    assert_eq!(rec.enters_exits(s.id), (2, 2));
    assert_eq!(inside(&rec), [format!("{:?} return=?6", Some(s.id))]);
}

#[test]
fn final_async_block_is_instrumented() {
    let w = Worker { items: vec![1] };
    let (value, rec) = recorded(|| morvane::block_on(w.plain_block(2)));
    assert_eq!(value, 13);
    let s = rec.span("plain_block");
    assert_eq!(s.fields_text(), "n=2");
    assert_eq!(rec.enters_exits(s.id), (1, 1));
}

#[test]
fn unrecognised_body_instruments_the_function_itself() {
    let w = Worker { items: vec![1] };
    let (value, rec) = recorded(|| {
        let future = w.not_recognised();
        // The span was entered and exited by the call itself.
        let s = morvane::snapshot();
        assert_eq!(s.enters_exits(s.span("not_recognised").id), (1, 1));
        morvane::block_on(future)
    });
    assert_eq!(value, 1);
    assert_eq!(inside(&rec), ["None late=true"]);
}

// A trait whose implementation uses the boxed shape, as desugared trait methods do.
trait Service {
    fn call(&self, req: u8) -> Boxed<'_, u8>;
}

impl Service for Worker {
    #[instrument(name = "service.call")]
    fn call(&self, req: u8) -> Boxed<'_, u8> {
        async fn call(_self: &Worker, req: u8) -> u8 {
            req + _self.items.len() as u8
        }
        Box::pin(call(self, req))
    }
}

#[test]
fn trait_method_shape_records_name_and_self() {
    let w = Worker { items: vec![] };
    let (value, rec) = recorded(|| morvane::block_on(Service::call(&w, 4)));
    assert_eq!(value, 4);
    assert_eq!(rec.span("service.call").fields_text(), "self=?Worker { items: [] } req=4");
}

static EMPTY: Worker = Worker { items: Vec::new() };
static EMPTY_REF: &Worker = &EMPTY;

// `_self` behind two references gives no self type: it is recorded as `_self`.
#[instrument]
fn double_ref() -> Boxed<'static, u8> {
    async fn run(_self: &&Worker) -> u8 {
        _self.items.len() as u8
    }
    Box::pin(run(&EMPTY_REF))
}

impl Worker {
    // The inner call may be written with a turbofish.
    #[instrument]
    fn turbofish(&self, n: u8) -> Boxed<'_, u8> {
        async fn run<T: Into<u8> + Send + std::fmt::Debug>(_self: &Worker, n: T) -> u8 {
            n.into() + _self.items.len() as u8
        }
        Box::pin(run::<u8>(self, n))
    }

    // An inner function of the right name that is not `async` is no candidate: the
    // function is instrumented as a whole.
    #[instrument]
    fn sync_inner(&self) -> Boxed<'_, u8> {
        fn run(_self: &Worker) -> Boxed<'_, u8> {
            Box::pin(async move { _self.items.len() as u8 })
        }
        Box::pin(run(self))
    }

    #[instrument(skip_all, fields(first = ?self.items.first()))]
    async fn async_method(&self) -> usize {
        self.items.len()
    }
}

#[test]
fn inner_function_variants() {
    let w = Worker { items: vec![4] };
    let (values, rec) = recorded(|| {
        let a = morvane::block_on(double_ref());
        let b = morvane::block_on(w.turbofish(2));
        let sync = w.sync_inner();
        let s = morvane::snapshot();
        // Entered and exited by the call, before the future ran.
        assert_eq!(s.enters_exits(s.span("sync_inner").id), (1, 1));
        let c = morvane::block_on(sync);
        let d = morvane::block_on(w.async_method());
        (a, b, c, d)
    });
    assert_eq!(values, (0, 3, 1, 1));
    assert_eq!(rec.span("double_ref").fields_text(), "_self=?Worker { items: [] }");
    assert_eq!(rec.span("turbofish").fields_text(), "self=?Worker { items: [4] } n=?2");
    assert_eq!(rec.span("sync_inner").fields_text(), "self=?Worker { items: [4] }");
    assert_eq!(rec.span("async_method").fields_text(), "first=?Some(4)");
}
