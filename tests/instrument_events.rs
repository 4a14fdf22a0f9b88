// The `ret` and `err` events of plain and async functions: when they are emitted, at
// which level and target, and how they record the value.

use morvane::{Level, Record};
use morvane_instrument::instrument;
use std::fmt;

fn recorded<R>(f: impl FnOnce() -> R) -> (R, Record) {
    morvane::reset();
    let value = f();
    (value, morvane::take())
}

/// One event as `LEVEL target fields`, e.g. `INFO t return=?3`.
fn shown(rec: &Record) -> Vec<String> {
    rec.events.iter().map(|e| format!("{} {} {}", e.level, e.target, e.fields_text())).collect()
}

#[derive(Debug, PartialEq)]
struct Failure(u8);

impl fmt::Display for Failure {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "failure {}", self.0)
    }
}

// Display and Debug of the value differ, so the mode shows in the record.
#[derive(Debug, PartialEq)]
struct Out(u8);

impl fmt::Display for Out {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "out {}", self.0)
    }
}

fn outcome(fail: bool) -> Result<Out, Failure> {
    if fail {
        Err(Failure(7))
    } else {
        Ok(Out(1))
    }
}

#[instrument(target = "t", ret)]
fn ret_default(v: u8) -> Out {
    Out(v)
}
#[instrument(target = "t", ret(Display))]
fn ret_display(v: u8) -> Out {
    Out(v)
}
#[instrument(target = "t", ret(Debug, level = "warn"))]
fn ret_debug_warn(v: u8) -> Out {
    Out(v)
}
#[instrument(target = "t", level = "debug", ret)]
fn ret_span_level(v: u8) -> Out {
    Out(v)
}
#[instrument(target = "t", level = Level::TRACE, ret(level = 5,))]
fn ret_own_level_over_path(v: u8) -> Out {
    Out(v)
}
#[instrument(target = "t", level = Level::WARN, ret)]
fn ret_path_span_level(v: u8) -> Out {
    Out(v)
}
#[instrument(target = "t", ret)]
fn ret_unit(_v: u8) {}
#[instrument(target = "t", ret)]
fn ret_result(v: u8) -> Result<Out, Failure> {
    outcome(v == 0)
}

#[instrument(target = "t", ret)]
fn ret_early(v: u8) -> Out {
    if v > 1 {
        return Out(100);
    }
    Out(v)
}

#[test]
fn ret_records_the_returned_value() {
    type Case = (fn(u8) -> String, &'static str);
    let cases: [Case; 10] = [
        (|v| format!("{:?}", ret_default(v)), "INFO t return=?Out(1)"),
        (|v| format!("{:?}", ret_display(v)), "INFO t return=%out 1"),
        (|v| format!("{:?}", ret_debug_warn(v)), "WARN t return=?Out(1)"),
        (|v| format!("{:?}", ret_span_level(v)), "DEBUG t return=?Out(1)"),
        (|v| format!("{:?}", ret_own_level_over_path(v)), "ERROR t return=?Out(1)"),
        (|v| format!("{:?}", ret_path_span_level(v)), "WARN t return=?Out(1)"),
        (|v| format!("{:?}", ret_unit(v)), "INFO t return=?()"),
        (|v| format!("{:?}", ret_result(v)), "INFO t return=?Ok(Out(1))"),
        (|v| format!("{:?}", ret_result(v - 1)), "INFO t return=?Err(Failure(7))"),
        // An early `return` still passes through the event.
        (|v| format!("{:?}", ret_early(v + 1)), "INFO t return=?Out(100)"),
    ];
    for (call, expected) in cases {
        let (_, rec) = recorded(|| call(1));
        assert_eq!(shown(&rec), [expected]);
        let span = &rec.spans[0];
        assert_eq!(rec.events[0].parent, Some(span.id), "the event lies inside the span");
    }
}

#[instrument(err)]
fn err_default(fail: bool) -> Result<Out, Failure> {
    outcome(fail)
}
#[instrument(err(Debug))]
fn err_debug(fail: bool) -> Result<Out, Failure> {
    outcome(fail)
}
#[instrument(err(level = "info", Display))]
fn err_info(fail: bool) -> Result<Out, Failure> {
    outcome(fail)
}
#[instrument(level = "trace", err)]
fn err_ignores_span_level(fail: bool) -> Result<Out, Failure> {
    outcome(fail)
}
#[instrument(target = "t", err, ret)]
fn err_and_ret(fail: bool) -> Result<Out, Failure> {
    outcome(fail)
}
#[instrument(err(Debug), ret(Display, level = "debug"))]
fn err_and_ret_modes(fail: bool) -> Result<Out, Failure> {
    outcome(fail)
}
// The `?` operator returns from the body, which the event still sees.
#[instrument(err)]
fn err_question_mark(fail: bool) -> Result<u8, Failure> {
    let v = outcome(fail)?;
    Ok(v.0 + 1)
}
// A later `err` replaces an earlier one, options included.
#[instrument(err(Debug), err)]
fn err_repeated(fail: bool) -> Result<Out, Failure> {
    outcome(fail)
}

#[test]
fn err_records_the_error_and_ret_only_the_ok_value() {
    // Events carry the function's module path as target unless one is given; `$M` stands
    // for it below. The two texts are the events on `Ok` and on `Err`.
    type Case = (fn(bool) -> String, [&'static str; 2]);
    let cases: [Case; 8] = [
        (|f| format!("{:?}", err_default(f)), ["", "ERROR $M error=%failure 7"]),
        (|f| format!("{:?}", err_debug(f)), ["", "ERROR $M error=?Failure(7)"]),
        (|f| format!("{:?}", err_info(f)), ["", "INFO $M error=%failure 7"]),
        (|f| format!("{:?}", err_ignores_span_level(f)), ["", "ERROR $M error=%failure 7"]),
        (|f| format!("{:?}", err_and_ret(f)), ["INFO t return=?Out(1)", "ERROR t error=%failure 7"]),
        (|f| format!("{:?}", err_and_ret_modes(f)), ["DEBUG $M return=%out 1", "ERROR $M error=?Failure(7)"]),
        (|f| format!("{:?}", err_question_mark(f)), ["", "ERROR $M error=%failure 7"]),
        (|f| format!("{:?}", err_repeated(f)), ["", "ERROR $M error=%failure 7"]),
    ];
    for (i, (call, on)) in cases.into_iter().enumerate() {
        for (fail, expected) in [(false, on[0]), (true, on[1])] {
            let (result, rec) = recorded(|| call(fail));
            assert_eq!(result.starts_with("Err("), fail, "case {}", i);
            let expected: Vec<String> = if expected.is_empty() {
                vec![]
            } else {
                vec![expected.replace("$M", module_path!())]
            };
            assert_eq!(shown(&rec), expected, "case {} fail={}", i, fail);
            for e in &rec.events {
                assert_eq!(e.parent, Some(rec.spans[0].id), "case {}", i);
            }
        }
    }
}

#[test]
fn events_follow_their_own_levels_when_the_span_is_disabled() {
    morvane::reset();
    morvane::set_enabled(&[Level::ERROR]);
    assert!(err_ignores_span_level(true).is_err());
    assert_eq!(ret_default(2), Out(2));
    let rec = morvane::take();
    assert!(rec.spans.is_empty());
    assert_eq!(shown(&rec), [format!("ERROR {} error=%failure 7", module_path!())]);
    assert_eq!(rec.events[0].parent, None);
}

#[instrument(target = "t", ret)]
async fn async_ret(v: u8) -> Out {
    morvane::yield_now().await;
    Out(v)
}
#[instrument(target = "t", err(Debug))]
async fn async_err(fail: bool) -> Result<Out, Failure> {
    morvane::yield_now().await;
    outcome(fail)
}
#[instrument(target = "t", ret(Display), err)]
async fn async_both(fail: bool) -> Result<Out, Failure> {
    morvane::yield_now().await;
    outcome(fail)
}
#[instrument(target = "t", err)]
async fn async_question_mark(fail: bool) -> Result<u8, Failure> {
    let v = outcome(fail)?;
    morvane::yield_now().await;
    Ok(v.0)
}

#[test]
fn async_functions_emit_the_same_events_inside_their_span() {
    type Case = (fn(bool) -> String, [&'static str; 2]);
    let cases: [Case; 4] = [
        (|f| format!("{:?}", morvane::block_on(async_ret(f as u8))), ["INFO t return=?Out(0)", "INFO t return=?Out(1)"]),
        (|f| format!("{:?}", morvane::block_on(async_err(f))), ["", "ERROR t error=?Failure(7)"]),
        (|f| format!("{:?}", morvane::block_on(async_both(f))), ["INFO t return=%out 1", "ERROR t error=%failure 7"]),
        (|f| format!("{:?}", morvane::block_on(async_question_mark(f))), ["", "ERROR t error=%failure 7"]),
    ];
    for (i, (call, on)) in cases.into_iter().enumerate() {
        for (fail, expected) in [(false, on[0]), (true, on[1])] {
            let (_, rec) = recorded(|| call(fail));
            let expected: Vec<&str> = if expected.is_empty() { vec![] } else { vec![expected] };
            assert_eq!(shown(&rec), expected, "case {} fail={}", i, fail);
            let span = &rec.spans[0];
            for e in &rec.events {
                assert_eq!(e.parent, Some(span.id), "case {}", i);
            }
        }
    }
}
