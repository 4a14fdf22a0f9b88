// The compiler's own warnings on the body keep their form: a doc comment on a
// statement of the body is reported as a doc comment, at the top of the body and in
// a nested block alike.
use morvane_instrument::instrument;

#[instrument]
pub fn documented_statement() -> u8 {
    /// not documentation
    let x = 1;
    x
}

#[instrument(ret)]
pub fn nested_block() -> u8 {
    {
        /// inside a nested block
        let y = 2;
        y
    }
}

#[instrument(err)]
pub fn inner_doc() -> Result<u8, String> {
    //! inner documentation of a body
    Ok(3)
}
