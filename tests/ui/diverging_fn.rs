// A function that never returns compiles cleanly when instrumented.
use morvane_instrument::instrument;

#[instrument]
pub fn diverges(code: u8) -> ! {
    panic!("exit {}", code)
}

#[instrument]
pub async fn async_diverges() -> ! {
    loop {}
}
