// A function that never returns (`-> !`) must still compile and be instrumented.

use morvane_instrument::instrument;

#[instrument]
fn diverges(code: u8) -> ! {
    panic!("exit {}", code)
}

#[test]
fn diverging_function_is_instrumented() {
    morvane::reset();
    assert!(std::panic::catch_unwind(|| diverges(3)).is_err());
    let rec = morvane::take();
    let s = rec.span("diverges");
    assert_eq!(s.fields_text(), "code=3");
    assert_eq!(rec.enters_exits(s.id), (1, 1));
}
