//! Recording stand-in for the runtime library that `#[instrument]` writes calls to.
//!
//! This crate is test support of this repository, nothing more: it offers the macros,
//! types and methods that the generated code names, and instead of doing any real work
//! it writes down, per thread, what happened: which spans were created (with their
//! target, level, parent and fields), when they were entered and exited, which causes
//! they follow from, and which events were emitted. Tests read that record with
//! [`take`] or [`snapshot`] and choose the enabled levels with [`set_enabled`].
//!
//! Field values are captured as text, together with how they were recorded: as a value
//! (primitive types, strings), with `Debug` (`?` or [`field::debug`]), with `Display`
//! (`%`), or as [`field::Empty`].

use std::cell::RefCell;
use std::fmt;
use std::future::Future;
use std::pin::Pin;
use std::sync::Arc;
use std::task::{Context, Poll, Wake, Waker};

/// A verbosity level; the five constants are the only values.
#[derive(Clone, Copy, PartialEq, Eq, PartialOrd, Ord, Hash)]
pub struct Level(u8);

impl Level {
    pub const TRACE: Level = Level(0);
    pub const DEBUG: Level = Level(1);
    pub const INFO: Level = Level(2);
    pub const WARN: Level = Level(3);
    pub const ERROR: Level = Level(4);

    /// The level's name in upper case, e.g. "INFO".
    pub fn as_str(self) -> &'static str {
        ["TRACE", "DEBUG", "INFO", "WARN", "ERROR"][self.0 as usize]
    }
}

impl fmt::Debug for Level {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(self.as_str())
    }
}

impl fmt::Display for Level {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(self.as_str())
    }
}

/// The identity of a recorded span. Ids are unique per thread and never reused.
#[derive(Clone, Copy, PartialEq, Eq, PartialOrd, Ord, Hash, Debug)]
pub struct Id(u64);

/// How one field value was recorded, with the value's text.
#[derive(Clone, PartialEq, Eq, Debug)]
pub enum Recorded {
    /// The value itself, through [`field::Value`].
    Value(String),
    /// `Debug` formatting.
    Debug(String),
    /// `Display` formatting.
    Display(String),
    /// [`field::Empty`]: the field exists but holds nothing yet.
    Empty,
}

impl fmt::Display for Recorded {
    /// `text` for a value, `?text` for debug, `%text` for display, `<empty>` for empty.
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Recorded::Value(v) => f.write_str(v),
            Recorded::Debug(v) => write!(f, "?{}", v),
            Recorded::Display(v) => write!(f, "%{}", v),
            Recorded::Empty => f.write_str("<empty>"),
        }
    }
}

/// Field values and the wrappers that choose how a value is recorded.
pub mod field {
    use super::Recorded;
    use std::fmt;

    /// A field that is declared but holds no value.
    #[derive(Clone, Copy, Debug)]
    pub struct Empty;

    /// A value recorded with its `Debug` formatting.
    #[derive(Clone, Copy)]
    pub struct DebugValue<T>(T);

    /// A value recorded with its `Display` formatting.
    #[derive(Clone, Copy)]
    pub struct DisplayValue<T>(T);

    /// Records `value` with `Debug`.
    pub fn debug<T: fmt::Debug>(value: T) -> DebugValue<T> {
        DebugValue(value)
    }

    /// Records `value` with `Display`.
    pub fn display<T: fmt::Display>(value: T) -> DisplayValue<T> {
        DisplayValue(value)
    }

    /// A type that can be recorded as a field value.
    pub trait Value {
        fn record(&self) -> Recorded;
    }

    impl<T: fmt::Debug> Value for DebugValue<T> {
        fn record(&self) -> Recorded {
            Recorded::Debug(format!("{:?}", self.0))
        }
    }

    impl<T: fmt::Display> Value for DisplayValue<T> {
        fn record(&self) -> Recorded {
            Recorded::Display(self.0.to_string())
        }
    }

    impl Value for Empty {
        fn record(&self) -> Recorded {
            Recorded::Empty
        }
    }

    impl<T: Value + ?Sized> Value for &T {
        fn record(&self) -> Recorded {
            (**self).record()
        }
    }

    impl<T: Value + ?Sized> Value for &mut T {
        fn record(&self) -> Recorded {
            (**self).record()
        }
    }

    impl<T: Value> Value for std::num::Wrapping<T> {
        fn record(&self) -> Recorded {
            self.0.record()
        }
    }

    macro_rules! as_text {
        ($($t:ty),* $(,)?) => {
            $(impl Value for $t {
                fn record(&self) -> Recorded {
                    Recorded::Value(self.to_string())
                }
            })*
        };
    }

    as_text!(bool, char, u8, i8, u16, i16, u32, i32, u64, i64, u128, i128, usize, isize, f32, f64);
    as_text!(str, String);
    as_text!(
        std::num::NonZeroU8,
        std::num::NonZeroI8,
        std::num::NonZeroU16,
        std::num::NonZeroI16,
        std::num::NonZeroU32,
        std::num::NonZeroI32,
        std::num::NonZeroU64,
        std::num::NonZeroI64,
        std::num::NonZeroU128,
        std::num::NonZeroI128,
        std::num::NonZeroUsize,
        std::num::NonZeroIsize,
    );
}

/// A recorded span as it was created.
#[derive(Clone, PartialEq, Eq, Debug)]
pub struct SpanData {
    pub id: Id,
    pub name: String,
    pub target: String,
    pub level: Level,
    /// The explicit parent, else the span that was current at creation; `None` for a root.
    pub parent: Option<Id>,
    /// Fields in the order they were written in the `span!` invocation.
    pub fields: Vec<(String, Recorded)>,
    /// Causes passed to `follows_from`, in call order.
    pub follows_from: Vec<Id>,
}

/// A recorded event.
#[derive(Clone, PartialEq, Eq, Debug)]
pub struct EventData {
    pub target: String,
    pub level: Level,
    /// The span that was current when the event was emitted.
    pub parent: Option<Id>,
    pub fields: Vec<(String, Recorded)>,
}

/// One entry of the chronological log.
#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Activity {
    NewSpan(Id),
    Enter(Id),
    Exit(Id),
    FollowsFrom { span: Id, cause: Id },
    /// Index into [`Record::events`].
    Event(usize),
    /// `Instrument::instrument` was called with this span (`None`: a disabled one).
    Instrument(Option<Id>),
}

/// Everything recorded on one thread since the last [`take`] or [`reset`].
#[derive(Clone, Default, Debug)]
pub struct Record {
    pub spans: Vec<SpanData>,
    pub events: Vec<EventData>,
    pub log: Vec<Activity>,
}

fn fields_text(fields: &[(String, Recorded)]) -> String {
    let parts: Vec<String> = fields.iter().map(|(k, v)| format!("{}={}", k, v)).collect();
    parts.join(" ")
}

impl SpanData {
    /// The fields as `name=text` pairs joined by blanks, see [`Recorded`]'s display.
    pub fn fields_text(&self) -> String {
        fields_text(&self.fields)
    }

    /// The recorded value of one field, if present.
    pub fn field(&self, name: &str) -> Option<&Recorded> {
        self.fields.iter().find(|(k, _)| k == name).map(|(_, v)| v)
    }
}

impl EventData {
    /// The fields as `name=text` pairs joined by blanks.
    pub fn fields_text(&self) -> String {
        fields_text(&self.fields)
    }
}

impl Record {
    /// The one span with this name; panics when there is none or more than one.
    pub fn span(&self, name: &str) -> &SpanData {
        let mut found = self.spans.iter().filter(|s| s.name == name);
        match (found.next(), found.next()) {
            (Some(s), None) => s,
            (None, _) => panic!("no span named {:?} in\n{}", name, self.pretty()),
            (Some(_), Some(_)) => panic!("several spans named {:?} in\n{}", name, self.pretty()),
        }
    }

    /// The span with this id; panics when there is none.
    pub fn span_by_id(&self, id: Id) -> &SpanData {
        self.spans
            .iter()
            .find(|s| s.id == id)
            .unwrap_or_else(|| panic!("no span {:?} in\n{}", id, self.pretty()))
    }

    /// The events emitted while `span` was current, in order.
    pub fn events_in(&self, span: Id) -> Vec<&EventData> {
        self.events.iter().filter(|e| e.parent == Some(span)).collect()
    }

    /// How often `span` was entered and exited.
    pub fn enters_exits(&self, span: Id) -> (usize, usize) {
        let enters = self.log.iter().filter(|a| **a == Activity::Enter(span)).count();
        let exits = self.log.iter().filter(|a| **a == Activity::Exit(span)).count();
        (enters, exits)
    }

    /// The log as one line per activity, indented by the depth of entered spans.
    pub fn pretty(&self) -> String {
        let mut out = String::new();
        let mut depth = 0usize;
        for activity in &self.log {
            let line = match *activity {
                Activity::NewSpan(id) => {
                    let s = self.span_by_id(id);
                    let parent = match s.parent {
                        Some(p) => format!("#{}", p.0),
                        None => "root".to_string(),
                    };
                    format!(
                        "new span #{} {:?} {} target={} parent={} {{{}}}",
                        id.0,
                        s.name,
                        s.level,
                        s.target,
                        parent,
                        s.fields_text()
                    )
                }
                Activity::Enter(id) => format!("enter #{}", id.0),
                Activity::Exit(id) => {
                    depth = depth.saturating_sub(1);
                    format!("exit #{}", id.0)
                }
                Activity::FollowsFrom { span, cause } => {
                    format!("#{} follows from #{}", span.0, cause.0)
                }
                Activity::Instrument(Some(id)) => format!("instrument a future with #{}", id.0),
                Activity::Instrument(None) => "instrument a future with a disabled span".to_string(),
                Activity::Event(index) => {
                    let e = &self.events[index];
                    format!("event {} target={} {{{}}}", e.level, e.target, e.fields_text())
                }
            };
            out.push_str(&"  ".repeat(depth));
            out.push_str(&line);
            out.push('\n');
            if let Activity::Enter(_) = activity {
                depth += 1;
            }
        }
        out
    }
}

struct State {
    enabled: [bool; 5],
    next_id: u64,
    stack: Vec<Id>,
    record: Record,
}

thread_local! {
    static STATE: RefCell<State> = RefCell::new(State {
        enabled: [true; 5],
        next_id: 1,
        stack: Vec::new(),
        record: Record::default(),
    });
}

/// Enables exactly the given levels on this thread (all five are enabled at first).
pub fn set_enabled(levels: &[Level]) {
    STATE.with(|s| {
        let mut s = s.borrow_mut();
        s.enabled = [false; 5];
        for level in levels {
            s.enabled[level.0 as usize] = true;
        }
    });
}

/// Clears this thread's record and enables every level again.
pub fn reset() {
    STATE.with(|s| {
        let mut s = s.borrow_mut();
        s.enabled = [true; 5];
        s.record = Record::default();
    });
}

/// Returns this thread's record and clears it; the enabled levels stay.
pub fn take() -> Record {
    STATE.with(|s| std::mem::take(&mut s.borrow_mut().record))
}

/// Returns a copy of this thread's record.
pub fn snapshot() -> Record {
    STATE.with(|s| s.borrow().record.clone())
}

/// The span entered most recently on this thread and not yet exited.
pub fn current() -> Option<Id> {
    STATE.with(|s| s.borrow().stack.last().copied())
}

/// Anything that names a span for `parent:` or `follows_from`; yields `None` for a
/// disabled span or an absent id.
pub trait AsId {
    fn as_id(&self) -> Option<Id>;
}

impl AsId for Id {
    fn as_id(&self) -> Option<Id> {
        Some(*self)
    }
}

impl AsId for Option<Id> {
    fn as_id(&self) -> Option<Id> {
        *self
    }
}

impl AsId for Span {
    fn as_id(&self) -> Option<Id> {
        self.id
    }
}

impl<T: AsId + ?Sized> AsId for &T {
    fn as_id(&self) -> Option<Id> {
        (**self).as_id()
    }
}

/// A span handle as `span!` returns it; a disabled span has no id and records nothing.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Span {
    id: Option<Id>,
}

impl Span {
    /// A disabled span.
    pub fn none() -> Span {
        Span { id: None }
    }

    pub fn id(&self) -> Option<Id> {
        self.id
    }

    pub fn is_disabled(&self) -> bool {
        self.id.is_none()
    }

    /// Enters the span until the returned guard is dropped.
    pub fn enter(&self) -> Entered<'_> {
        if let Some(id) = self.id {
            STATE.with(|s| {
                let mut s = s.borrow_mut();
                s.stack.push(id);
                s.record.log.push(Activity::Enter(id));
            });
        }
        Entered { span: self }
    }

    /// Records that this span follows from `cause`; a disabled span or cause records nothing.
    pub fn follows_from<C: AsId>(&self, cause: C) -> &Self {
        if let (Some(span), Some(cause)) = (self.id, cause.as_id()) {
            STATE.with(|s| {
                let mut s = s.borrow_mut();
                s.record.log.push(Activity::FollowsFrom { span, cause });
                if let Some(data) = s.record.spans.iter_mut().find(|d| d.id == span) {
                    data.follows_from.push(cause);
                }
            });
        }
        self
    }
}

/// The guard of an entered span; exits the span when dropped.
#[must_use = "the span is exited as soon as the guard is dropped"]
#[derive(Debug)]
pub struct Entered<'a> {
    span: &'a Span,
}

impl Drop for Entered<'_> {
    fn drop(&mut self) {
        if let Some(id) = self.span.id {
            STATE.with(|s| {
                let mut s = s.borrow_mut();
                // Guards may be dropped out of order; remove the innermost entry of this span.
                if let Some(pos) = s.stack.iter().rposition(|x| *x == id) {
                    s.stack.remove(pos);
                }
                s.record.log.push(Activity::Exit(id));
            });
        }
    }
}

/// Attaches a span to a future: the span is entered for every poll of it.
pub trait Instrument: Sized {
    fn instrument(self, span: Span) -> Instrumented<Self> {
        STATE.with(|s| s.borrow_mut().record.log.push(Activity::Instrument(span.id)));
        Instrumented { inner: Box::pin(self), span }
    }
}

impl<T: Sized> Instrument for T {}

/// A future that enters its span around each poll of the inner future.
#[derive(Debug)]
pub struct Instrumented<T> {
    inner: Pin<Box<T>>,
    span: Span,
}

impl<F: Future> Future for Instrumented<F> {
    type Output = F::Output;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<F::Output> {
        let this = self.get_mut();
        let _guard = this.span.enter();
        this.inner.as_mut().poll(cx)
    }
}

/// Runs a future to completion on the current thread.
pub fn block_on<F: Future>(future: F) -> F::Output {
    struct Unpark(std::thread::Thread);
    impl Wake for Unpark {
        fn wake(self: Arc<Self>) {
            self.0.unpark();
        }
    }
    let waker = Waker::from(Arc::new(Unpark(std::thread::current())));
    let mut cx = Context::from_waker(&waker);
    let mut future = Box::pin(future);
    loop {
        match future.as_mut().poll(&mut cx) {
            Poll::Ready(value) => return value,
            Poll::Pending => std::thread::park(),
        }
    }
}

/// A future that is pending once (waking itself) and then ready, so that the future
/// around it is polled twice.
pub fn yield_now() -> YieldNow {
    YieldNow { yielded: false }
}

#[derive(Debug)]
pub struct YieldNow {
    yielded: bool,
}

impl Future for YieldNow {
    type Output = ();

    fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<()> {
        if self.yielded {
            Poll::Ready(())
        } else {
            self.yielded = true;
            cx.waker().wake_by_ref();
            Poll::Pending
        }
    }
}

#[doc(hidden)]
pub mod __private {
    use super::*;

    pub enum Parent {
        Current,
        Explicit(Option<Id>),
    }

    pub fn explicit<P: AsId>(parent: P) -> Parent {
        Parent::Explicit(parent.as_id())
    }

    pub fn level_enabled(level: Level) -> bool {
        STATE.with(|s| s.borrow().enabled[level.0 as usize])
    }

    pub fn record<T: field::Value + ?Sized>(value: &T) -> Recorded {
        value.record()
    }

    pub fn dotted(parts: &[&str]) -> String {
        parts.join(".")
    }

    pub fn braced<N: AsRef<str> + ?Sized>(name: &N) -> String {
        name.as_ref().to_string()
    }

    pub fn new_span(
        target: &str,
        parent: Parent,
        level: Level,
        name: &str,
        fields: Vec<(String, Recorded)>,
    ) -> Span {
        STATE.with(|s| {
            let mut s = s.borrow_mut();
            let id = Id(s.next_id);
            s.next_id += 1;
            let parent = match parent {
                Parent::Current => s.stack.last().copied(),
                Parent::Explicit(p) => p,
            };
            s.record.spans.push(SpanData {
                id,
                name: name.to_string(),
                target: target.to_string(),
                level,
                parent,
                fields,
                follows_from: Vec::new(),
            });
            s.record.log.push(Activity::NewSpan(id));
            Span { id: Some(id) }
        })
    }

    pub fn event(target: &str, level: Level, fields: Vec<(String, Recorded)>) {
        STATE.with(|s| {
            let mut s = s.borrow_mut();
            let parent = s.stack.last().copied();
            let index = s.record.events.len();
            s.record.events.push(EventData { target: target.to_string(), level, parent, fields });
            s.record.log.push(Activity::Event(index));
        });
    }
}

/// `span!(target: T, [parent: P,] LEVEL, NAME, fields...)`: creates a span when LEVEL is
/// enabled, else returns a disabled one without evaluating the fields. The field list is
/// that of [`event!`].
#[macro_export]
macro_rules! span {
    (target: $target:expr, parent: $parent:expr, $level:expr, $name:expr $(, $($fields:tt)*)?) => {
        $crate::__span!($target, $crate::__private::explicit($parent), $level, $name; $($($fields)*)?)
    };
    (target: $target:expr, $level:expr, $name:expr $(, $($fields:tt)*)?) => {
        $crate::__span!($target, $crate::__private::Parent::Current, $level, $name; $($($fields)*)?)
    };
}

#[doc(hidden)]
#[macro_export]
macro_rules! __span {
    ($target:expr, $parent:expr, $level:expr, $name:expr; $($fields:tt)*) => {{
        let level: $crate::Level = $level;
        if $crate::__private::level_enabled(level) {
            #[allow(unused_mut)]
            let mut fields = ::std::vec::Vec::new();
            $crate::__fields!(fields; $($fields)*);
            $crate::__private::new_span($target, $parent, level, $name, fields)
        } else {
            $crate::Span::none()
        }
    }};
}

/// `event!(target: T, LEVEL, fields...)`: records an event when LEVEL is enabled.
///
/// Fields, separated by commas, a trailing comma allowed: `a = v`, `a = ?v`, `a = %v`,
/// the same with a dotted name `a.b.c` or a braced name `{"a"}`, and `?a` / `%a`, which
/// record the variable (or field path) of that name with `Debug` / `Display`.
#[macro_export]
macro_rules! event {
    (target: $target:expr, $level:expr $(, $($fields:tt)*)?) => {{
        let level: $crate::Level = $level;
        if $crate::__private::level_enabled(level) {
            #[allow(unused_mut)]
            let mut fields = ::std::vec::Vec::new();
            $crate::__fields!(fields; $($($fields)*)?);
            $crate::__private::event($target, level, fields);
        }
    }};
}

#[doc(hidden)]
#[macro_export]
macro_rules! __fields {
    ($v:ident;) => {};
    ($v:ident; ? $($k:ident).+ $(, $($rest:tt)*)?) => {
        $v.push(($crate::__private::dotted(&[$(stringify!($k)),+]),
                 $crate::__private::record(&$crate::field::debug(&$($k).+))));
        $crate::__fields!($v; $($($rest)*)?);
    };
    ($v:ident; % $($k:ident).+ $(, $($rest:tt)*)?) => {
        $v.push(($crate::__private::dotted(&[$(stringify!($k)),+]),
                 $crate::__private::record(&$crate::field::display(&$($k).+))));
        $crate::__fields!($v; $($($rest)*)?);
    };
    ($v:ident; $($k:ident).+ = ? $e:expr $(, $($rest:tt)*)?) => {
        $crate::__fields!(@push $v, $crate::__private::dotted(&[$(stringify!($k)),+]),
                          $crate::field::debug(&$e));
        $crate::__fields!($v; $($($rest)*)?);
    };
    ($v:ident; $($k:ident).+ = % $e:expr $(, $($rest:tt)*)?) => {
        $crate::__fields!(@push $v, $crate::__private::dotted(&[$(stringify!($k)),+]),
                          $crate::field::display(&$e));
        $crate::__fields!($v; $($($rest)*)?);
    };
    ($v:ident; $($k:ident).+ = $e:expr $(, $($rest:tt)*)?) => {
        $crate::__fields!(@push $v, $crate::__private::dotted(&[$(stringify!($k)),+]), $e);
        $crate::__fields!($v; $($($rest)*)?);
    };
    ($v:ident; {$n:expr} = ? $e:expr $(, $($rest:tt)*)?) => {
        $crate::__fields!(@push $v, $crate::__private::braced(&$n), $crate::field::debug(&$e));
        $crate::__fields!($v; $($($rest)*)?);
    };
    ($v:ident; {$n:expr} = % $e:expr $(, $($rest:tt)*)?) => {
        $crate::__fields!(@push $v, $crate::__private::braced(&$n), $crate::field::display(&$e));
        $crate::__fields!($v; $($($rest)*)?);
    };
    ($v:ident; {$n:expr} = $e:expr $(, $($rest:tt)*)?) => {
        $crate::__fields!(@push $v, $crate::__private::braced(&$n), $e);
        $crate::__fields!($v; $($($rest)*)?);
    };
    (@push $v:ident, $name:expr, $value:expr) => {
        // The value is recorded before the record is touched, so that formatting it may
        // itself record.
        {
            let recorded = $crate::__private::record(&$value);
            $v.push(($name, recorded));
        }
    };
}

/// `level_enabled!(LEVEL)`: whether LEVEL is enabled on this thread.
#[macro_export]
macro_rules! level_enabled {
    ($level:expr $(,)?) => {
        $crate::__private::level_enabled($level)
    };
}

/// `if_log_enabled!(LEVEL, { yes } else { no })`: this stand-in has no second logging
/// backend, so it always evaluates the `else` block.
#[macro_export]
macro_rules! if_log_enabled {
    ($level:expr, $yes:block else $no:block) => {{
        let _: $crate::Level = $level;
        $no
    }};
}
