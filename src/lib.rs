//! `#[instrument]` records each call of a function in a span of the `morvane`
//! runtime. The span is named after the function and has the function's
//! parameters as its fields; `ret` and `err` add events for the value the
//! function returns. It works on plain and `async` functions and methods;
//! arguments choose the name, target, level, parent and fields, and which
//! parameters are skipped.
//!
//! The generated code calls the runtime by its crate name (`::morvane::…`),
//! so the crate that uses the attribute depends on the runtime as well:
//!
//! ```toml
//! [dependencies]
//! morvane-instrument = "0.1"
//! morvane = "<version>" # the runtime that the generated code calls
//! ```
//!
//! ```
//! use morvane_instrument::instrument;
//!
//! #[instrument(level = "debug", skip(password), ret)]
//! fn login(user: &str, password: &str) -> bool {
//!     !user.is_empty() && password.len() > 3
//! }
//! # morvane::reset();
//! # assert!(login("ann", "secret"));
//! # let rec = morvane::take();
//! # let span = rec.span("login");
//! # assert_eq!(span.level, morvane::Level::DEBUG);
//! # assert_eq!(span.fields_text(), "user=ann");
//! # assert_eq!(rec.events[0].fields_text(), "return=?true");
//! ```
//!
//! Each call of `login` opens a span `login` at the `DEBUG` level with the
//! field `user` (the password is skipped) and records the returned value.
//! Every argument, and how each parameter is recorded, is described at
//! [`instrument`].
//!
//! The macro compiles its core, written in C++20, while the crate builds, so
//! building it needs a C++ compiler (see the README).

// All of the macro's logic is C++ (see `src/lib.hpp`). This file only moves
// tokens across the C ABI declared in `src/bridge/abi.h`, in the buffer
// format of `src/bridge/FORMAT.md`: it encodes the two input streams, calls
// the core, and turns the result back into compiler tokens. It never
// interprets syntax and never panics: a result it cannot decode becomes a
// `compile_error!` at the call site.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt::{self, Write as _};
use std::mem::ManuallyDrop;

/// Instruments a function: each call is recorded in a span of the `morvane` runtime.
///
/// The span is named after the function and created at the `INFO` level; the function's
/// parameters become its fields, and its target is the module path of the function. A
/// plain function creates and enters the span only when its level is enabled, and stays in
/// it for the whole body; an `async fn` creates the span when its future first runs and
/// enters it around every poll.
///
/// The generated code names the runtime by absolute paths (`::morvane::span!` and the
/// like), so the crate that uses the attribute depends on `morvane` directly.
///
/// ```
/// use morvane_instrument::instrument;
///
/// #[instrument]
/// fn transfer(from: u32, to: u32, note: &str, tags: Vec<&str>) -> bool {
///     from != to
/// }
/// # morvane::reset();
/// # transfer(1, 2, "rent", vec!["monthly"]);
/// # let rec = morvane::take();
/// # let span = rec.span("transfer");
/// # assert_eq!(span.level, morvane::Level::INFO);
/// # assert_eq!(span.fields_text(), r#"from=1 to=2 note=rent tags=?["monthly"]"#);
/// ```
///
/// This records a span `transfer` with the fields `from`, `to`, `note` and `tags`.
///
/// # How parameters are recorded
///
/// - A parameter whose declared type is one of `bool`, `str`, `String`, the integer and
///   float types, the `NonZero` integer types or `Wrapping`, or a reference to one of
///   them, is recorded as a value. The type is judged by its written name only: a type
///   alias or a generic parameter is not looked through.
/// - Every other parameter is recorded with its `Debug` formatting, so its type must
///   implement `Debug` (or the parameter must be skipped).
/// - A receiver (`self`, `&self`, `&mut self`, `self: Box<Self>`, ...) is recorded as
///   `self`, with `Debug`.
/// - A pattern records the names it binds: `(a, b): (u8, u8)` records `a` and `b`, and
///   `Point { x, y, .. }: Point` records `x` and `y`, all with `Debug`; `&n: &u8` records
///   `n` as a value; `_` records nothing.
///
/// # Arguments
///
/// The arguments may be given in any order, separated by commas.
///
/// ## `name`
///
/// The span's name; a string literal or an identifier. A bare string literal does the same.
///
/// ```
/// use morvane_instrument::instrument;
///
/// #[instrument(name = "db.query")]
/// fn query(sql: &str) {}
///
/// #[instrument("db.connect")]
/// fn connect() {}
/// # morvane::reset();
/// # query("select 1");
/// # connect();
/// # let rec = morvane::take();
/// # assert_eq!(rec.spans[0].name, "db.query");
/// # assert_eq!(rec.spans[1].name, "db.connect");
/// ```
///
/// ## `target`
///
/// The target of the span and of the `err` and `ret` events, in place of the module path;
/// a string literal or an identifier.
///
/// ```
/// use morvane_instrument::instrument;
///
/// #[instrument(target = "audit")]
/// fn login(user: &str) {}
/// # morvane::reset();
/// # login("ann");
/// # assert_eq!(morvane::take().span("login").target, "audit");
/// ```
///
/// ## `level`
///
/// The span's level: a string (`"trace"`, `"debug"`, `"info"`, `"warn"` or `"error"`, in
/// any case), a number from 1 (trace) to 5 (error), or a path to a level constant.
///
/// ```
/// use morvane_instrument::instrument;
///
/// #[instrument(level = "debug")]
/// fn parse(input: &str) {}
///
/// #[instrument(level = 4)]
/// fn retry(attempt: u8) {}
///
/// #[instrument(level = morvane::Level::ERROR)]
/// fn fail() {}
/// # morvane::reset();
/// # parse("x");
/// # retry(2);
/// # fail();
/// # let rec = morvane::take();
/// # assert_eq!(rec.span("parse").level, morvane::Level::DEBUG);
/// # assert_eq!(rec.span("retry").level, morvane::Level::WARN);
/// # assert_eq!(rec.span("fail").level, morvane::Level::ERROR);
/// ```
///
/// ## `skip` and `skip_all`
///
/// `skip(a, b)` leaves the named parameters out of the span (`skip(self)` the receiver);
/// `skip_all` leaves out every parameter. Naming a parameter that does not exist is an
/// error, and so is giving both `skip` with names and `skip_all`.
///
/// ```
/// use morvane_instrument::instrument;
///
/// struct Connection;
///
/// impl Connection {
///     #[instrument(skip(self, password))]
///     fn authenticate(&self, user: &str, password: &str) {}
/// }
///
/// #[instrument(skip_all)]
/// fn handle(request: Vec<u8>, secret: String) {}
/// # morvane::reset();
/// # Connection.authenticate("ann", "hunter2");
/// # handle(vec![], String::new());
/// # let rec = morvane::take();
/// # assert_eq!(rec.span("authenticate").fields_text(), "user=ann");
/// # assert_eq!(rec.span("handle").fields_text(), "");
/// ```
///
/// ## `fields`
///
/// Further fields, after the parameters. An entry is a name, optionally followed by `=`
/// and a value; the name may be dotted (`http.method`) or an expression in braces. A `?`
/// or `%` before the value (or before the name) records it with `Debug` or `Display`; a
/// sigil and a name alone (`?user`) record the variable of that name; a name alone
/// declares an empty field (`::morvane::field::Empty`). An entry whose name is a parameter's
/// name replaces that parameter's field. The values may use the parameters and `self`.
///
/// ```
/// use morvane_instrument::instrument;
///
/// #[derive(Debug)]
/// struct Request {
///     path: String,
///     body: Vec<u8>,
/// }
///
/// #[instrument(skip(request), fields(
///     http.path = %request.path,
///     body.len = request.body.len(),
///     status,
///     ?retries,
/// ))]
/// fn serve(request: &Request, retries: u8) {}
/// # morvane::reset();
/// # serve(&Request { path: "/".into(), body: vec![1, 2] }, 3);
/// # assert_eq!(
/// #     morvane::take().span("serve").fields_text(),
/// #     "http.path=%/ body.len=2 status=<empty> retries=?3"
/// # );
/// ```
///
/// ## `parent`
///
/// An explicit parent for the span, in place of the span that is current when the function
/// is called; `parent = None` makes the span a root.
///
/// ```
/// use morvane_instrument::instrument;
///
/// #[instrument(parent = None)]
/// fn background_job() {}
///
/// #[instrument(parent = parent)]
/// fn child_of(parent: &morvane::Span) {}
/// # morvane::reset();
/// # let outer = morvane::span!(target: "doc", morvane::Level::INFO, "outer");
/// # let _entered = outer.enter();
/// # background_job();
/// # let other = morvane::span!(target: "doc", parent: None, morvane::Level::INFO, "other");
/// # child_of(&other);
/// # let rec = morvane::take();
/// # assert_eq!(rec.span("background_job").parent, None);
/// # assert_eq!(rec.span("child_of").parent, other.id());
/// ```
///
/// ## `follows_from`
///
/// An expression that yields causes (anything iterable: an array, a slice, an `Option`,
/// ...); the span is linked to each of them before it is entered.
///
/// ```
/// use morvane_instrument::instrument;
///
/// #[instrument(follows_from = [first.id(), second.id()], skip(first, second))]
/// fn merge(first: &morvane::Span, second: &morvane::Span) {}
/// # morvane::reset();
/// # let a = morvane::span!(target: "doc", morvane::Level::INFO, "a");
/// # let b = morvane::span!(target: "doc", morvane::Level::INFO, "b");
/// # merge(&a, &b);
/// # let rec = morvane::take();
/// # assert_eq!(rec.span("merge").follows_from, vec![rec.span("a").id, rec.span("b").id]);
/// ```
///
/// ## `ret`
///
/// Emits an event with the returned value (the field `return`), with `Debug` unless
/// `ret(Display)` is given, at the span's level unless a level is given, as in
/// `ret(level = "warn")`. An early `return` is recorded too.
///
/// ```
/// use morvane_instrument::instrument;
///
/// #[instrument(ret)]
/// fn double(x: u32) -> u32 {
///     x * 2
/// }
///
/// #[instrument(ret(Display, level = "warn"))]
/// fn greeting(name: &str) -> String {
///     format!("hello {}", name)
/// }
/// # morvane::reset();
/// # double(4);
/// # greeting("ann");
/// # let rec = morvane::take();
/// # assert_eq!(rec.events[0].fields_text(), "return=?8");
/// # assert_eq!(rec.events[1].fields_text(), "return=%hello ann");
/// # assert_eq!(rec.events[1].level, morvane::Level::WARN);
/// ```
///
/// ## `err`
///
/// For a function returning a `Result`: when it returns an `Err`, emits an event with the
/// error (the field `error`), with `Display` unless `err(Debug)` is given, at the `ERROR`
/// level unless a level is given, as in `err(level = "info")`. With `ret` as well, the
/// `ret` event is emitted only for `Ok` and records the value inside it.
///
/// ```
/// use morvane_instrument::instrument;
///
/// #[instrument(err, ret)]
/// fn parse_port(text: &str) -> Result<u16, std::num::ParseIntError> {
///     let port = text.parse()?;
///     Ok(port)
/// }
///
/// #[instrument(err(Debug, level = "warn"))]
/// fn load(path: &str) -> Result<(), std::io::Error> {
///     std::fs::metadata(path).map(|_| ())
/// }
/// # morvane::reset();
/// # parse_port("80").unwrap();
/// # assert!(parse_port("eighty").is_err());
/// # let rec = morvane::take();
/// # assert_eq!(rec.events[0].fields_text(), "return=?80");
/// # assert_eq!(rec.events[1].fields_text(), "error=%invalid digit found in string");
/// # assert_eq!(rec.events[1].level, morvane::Level::ERROR);
/// ```
///
/// # Async functions and boxed futures
///
/// An `async fn` is instrumented as a whole. A function that is not `async` but whose body
/// ends in an `async` block, in `Box::pin(async move { ... })`, or in `Box::pin` of a call
/// to an inner `async fn` declared in the body (the shapes that async trait-method
/// desugarings produce), has that future instrumented instead, with the outer function's
/// name; an inner function's `_self` parameter is recorded as `self`.
///
/// ```
/// use morvane_instrument::instrument;
/// use std::future::Future;
/// use std::pin::Pin;
///
/// #[instrument(ret)]
/// async fn fetch(id: u32) -> u32 {
///     id + 1
/// }
///
/// #[derive(Debug)]
/// struct Store;
///
/// impl Store {
///     #[instrument]
///     fn get(&self, key: u8) -> Pin<Box<dyn Future<Output = u8> + '_>> {
///         Box::pin(async move { key })
///     }
/// }
/// # morvane::reset();
/// # assert_eq!(morvane::block_on(fetch(1)), 2);
/// # assert_eq!(morvane::block_on(Store.get(3)), 3);
/// # let rec = morvane::take();
/// # assert_eq!(rec.span("get").fields_text(), "self=?Store key=3");
/// ```
///
/// # Errors and warnings
///
/// The attribute applies to functions with a body. It refuses a `const fn`:
///
/// ```compile_fail
/// use morvane_instrument::instrument;
///
/// #[instrument]
/// const fn answer() -> u8 {
///     42
/// }
/// ```
///
/// An argument list that does not parse is an error at the offending token, and the
/// function is then not emitted. Input at the top level of the argument list that starts
/// no argument is not an error: each such token tree becomes a deprecation warning
/// ("found unrecognized input, ...") at that token, and the rest of the arguments still
/// take effect.
#[proc_macro_attribute]
pub fn instrument(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Entry::Expand, args, item)
}

// Test entries of the bridge itself; their modes are those of abi.h.
#[cfg(feature = "bridge-test")]
macro_rules! test_entries {
    ($($(#[$doc:meta])* $name:ident = $mode:expr;)*) => {$(
        $(#[$doc])*
        #[doc(hidden)]
        #[proc_macro_attribute]
        pub fn $name(args: TokenStream, item: TokenStream) -> TokenStream {
            expand(Entry::Test($mode), args, item)
        }
    )*};
}

#[cfg(feature = "bridge-test")]
test_entries! {
    /// The item as received.
    bridge_echo = 0;
    /// The item with its top-level tokens rebuilt from their text.
    bridge_shallow = 1;
    /// The item with every token rebuilt from its text.
    bridge_fresh = 2;
    /// A C++ error value at each item identifier named by the argument.
    bridge_error = 3;
    /// A C++ exception.
    bridge_throw = 4;
    /// A malformed result of the kind named by the argument.
    bridge_malformed = 5;
    /// The item with its first literal replaced by a new literal whose text
    /// is the contents of the argument, a raw string.
    bridge_literal = 6;
    /// In place of the item, the first of the text runs in the contents of
    /// the argument, a raw string.
    bridge_run = 7;
}

extern "C" {
    fn morvane_v1_expand(input: *const u8, len: usize, out: *mut *mut u8, out_len: *mut usize) -> i32;
    fn morvane_v1_free(buf: *mut u8, len: usize);
    #[cfg(feature = "bridge-test")]
    fn morvane_v1_test(mode: u32, input: *const u8, len: usize, out: *mut *mut u8, out_len: *mut usize) -> i32;
}

#[derive(Clone, Copy)]
enum Entry {
    Expand,
    #[cfg(feature = "bridge-test")]
    Test(u32),
}

const MAGIC: u32 = 0x3156_524d;
const STATUS_TOKENS: u32 = 0;
const STATUS_INTERNAL_ERROR: u32 = 1;

const TAG_IDENT: u8 = 1;
const TAG_PUNCT: u8 = 2;
const TAG_LITERAL: u8 = 3;
const TAG_OPEN: u8 = 4;
const TAG_CLOSE: u8 = 5;
const TAG_ORIGINAL: u8 = 6;
const TAG_RESPAN: u8 = 7;
const TAG_TEXT: u8 = 8;
const TAG_CONTENTS: u8 = 9;
const TAG_RUNS: u8 = 10;
const TAG_OPAQUE: u8 = 11;
/// Opaque group flag: `async` or `pin` stand at its top level.
const OPAQUE_ASYNC_OR_PIN: u8 = 1;
const STATUS_WHOLE_INPUT: u32 = 2;

// This crate is built at opt-level 0 in most builds of its users, so the
// loops below over tokens and bytes are plain loops, without closures or
// iterator adapters, which cost a call each there.

fn expand(entry: Entry, args: TokenStream, item: TokenStream) -> TokenStream {
    let mut enc = Encoder { buf: Vec::with_capacity(16 * 1024), originals: Vec::with_capacity(1024) };
    enc.buf.extend_from_slice(&[0; 12]);
    let nargs = enc.stream(args, false);
    // The body's groups go first without their contents, which the core
    // needs only where the body's reading can change the expansion; then it
    // asks for the whole input, which the test entries always get.
    let opaque = matches!(entry, Entry::Expand);
    let whole = if opaque { Some(item.clone()) } else { None };
    let args_end = enc.buf.len();
    let nitem = enc.item(item, opaque);
    let mut result = match call(entry, &mut enc, nargs, nitem) {
        Ok(r) => r,
        Err(e) => return e,
    };
    if let Some(item) = whole {
        if result.status() == Some(STATUS_WHOLE_INPUT) {
            drop(result);
            enc.buf.truncate(args_end);
            enc.originals.truncate(nargs);
            let nitem = enc.item(item, false);
            result = match call(entry, &mut enc, nargs, nitem) {
                Ok(r) => r,
                Err(e) => return e,
            };
        }
    }
    match decode(result.bytes(), &enc.originals) {
        Ok(ts) => ts,
        Err(msg) => internal_error(&msg),
    }
}

/// Calls the core on the encoded input of `nargs` + `nitem` records.
fn call(entry: Entry, enc: &mut Encoder, nargs: usize, nitem: usize) -> Result<CoreBuffer, TokenStream> {
    if enc.originals.len() > MAX_ORIGINS || enc.buf.len() > u32::MAX as usize {
        return Err(internal_error("the input has too many tokens"));
    }
    enc.buf[0..4].copy_from_slice(&MAGIC.to_le_bytes());
    enc.buf[4..8].copy_from_slice(&(nargs as u32).to_le_bytes());
    enc.buf[8..12].copy_from_slice(&(nitem as u32).to_le_bytes());

    let mut out: *mut u8 = std::ptr::null_mut();
    let mut out_len: usize = 0;
    // SAFETY: the input pointer and length describe `enc.buf`; the core
    // writes the result pointer and length into the two locals.
    let rc = unsafe {
        match entry {
            Entry::Expand => morvane_v1_expand(enc.buf.as_ptr(), enc.buf.len(), &mut out, &mut out_len),
            #[cfg(feature = "bridge-test")]
            Entry::Test(mode) => morvane_v1_test(mode, enc.buf.as_ptr(), enc.buf.len(), &mut out, &mut out_len),
        }
    };
    if rc != 0 || out.is_null() {
        return Err(internal_error("the C++ core returned no result"));
    }
    Ok(CoreBuffer { ptr: out, len: out_len })
}

/// A result buffer owned by the C++ side, released when dropped.
struct CoreBuffer {
    ptr: *mut u8,
    len: usize,
}

impl CoreBuffer {
    fn bytes(&self) -> &[u8] {
        // SAFETY: the core handed over `len` readable bytes at `ptr`, which
        // stay valid until morvane_v1_free.
        unsafe { std::slice::from_raw_parts(self.ptr, self.len) }
    }

    /// The status word, when the header is well formed.
    fn status(&self) -> Option<u32> {
        let b = self.bytes();
        if b.len() < 8 || b[0..4] != MAGIC.to_le_bytes() {
            return None;
        }
        Some(u32::from_le_bytes([b[4], b[5], b[6], b[7]]))
    }
}

impl Drop for CoreBuffer {
    fn drop(&mut self) {
        // SAFETY: the buffer came from the core and is released once.
        unsafe { morvane_v1_free(self.ptr, self.len) }
    }
}

/// An input token tree kept for the result. Its handle is never released one
/// by one: the compiler frees every handle of a macro call when the call
/// returns, which spares a call into it per group.
type Original = ManuallyDrop<TokenTree>;

/// The most origins whose span indices fit in a u32 (see `Encoder::stream`).
const MAX_ORIGINS: usize = (u32::MAX as usize - 3) / 3;

/// Encodes input streams. Every token tree goes into `originals` at the index
/// the core uses as its origin; a group's closing entry holds nothing.
struct Encoder {
    buf: Vec<u8>,
    originals: Vec<Option<Original>>,
}

/// Tells whether an identifier's text is `async` or `pin`: a body's
/// identifiers are looked at for those two words, and a string would cost
/// far more to fill and compare unoptimised.
struct AsyncOrPin {
    /// Pieces of text written: one for an identifier that is not raw.
    pieces: usize,
    /// The first piece is one of the two words.
    first: bool,
}

impl AsyncOrPin {
    fn of(ident: &Ident) -> bool {
        let mut w = AsyncOrPin { pieces: 0, first: false };
        let _ = write!(w, "{ident}");
        w.pieces == 1 && w.first
    }
}

impl fmt::Write for AsyncOrPin {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        let b = s.as_bytes();
        if self.pieces == 0 {
            self.first = match b.len() {
                5 => b[0] == b'a' && b[1] == b's' && b[2] == b'y' && b[3] == b'n' && b[4] == b'c',
                3 => b[0] == b'p' && b[1] == b'i' && b[2] == b'n',
                _ => false,
            };
        }
        self.pieces += 1;
        Ok(())
    }
}

/// Appends formatted text to a byte buffer.
struct Bytes<'a>(&'a mut Vec<u8>);

impl fmt::Write for Bytes<'_> {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        self.0.extend_from_slice(s.as_bytes());
        Ok(())
    }
}

impl Encoder {
    /// The token's text, after the four bytes its length goes into.
    fn text(&mut self, token: &dyn fmt::Display) {
        let at = self.buf.len();
        // Writing into a Vec cannot fail.
        let _ = write!(Bytes(&mut self.buf), "{token}");
        // A length past u32::MAX makes the buffer too large, which `expand`
        // refuses before the core sees it.
        let n = (self.buf.len() - at) as u32;
        let len = &mut self.buf[at - 4..at];
        len[0] = n as u8;
        len[1] = (n >> 8) as u8;
        len[2] = (n >> 16) as u8;
        len[3] = (n >> 24) as u8;
    }

    /// Encodes the item. Where `opaque_body` and its last tree is a brace
    /// group (a function's body), the body goes as one opaque group when
    /// `plain_body` says so, else the groups at its top level go without
    /// their contents (see `stream`). Returns the record count.
    fn item(&mut self, item: TokenStream, opaque_body: bool) -> usize {
        let start = self.originals.len();
        let mut trees = item.into_iter();
        let mut next = trees.next();
        while let Some(tt) = next {
            next = trees.next();
            match &tt {
                TokenTree::Group(g) => {
                    let body = opaque_body && next.is_none() && g.delimiter() == Delimiter::Brace;
                    let flags = if body { self.plain_body(g.stream()) } else { None };
                    if let Some(flags) = flags {
                        self.opaque(tt, Delimiter::Brace, flags);
                        continue;
                    }
                    let inner = g.stream();
                    self.open(TAG_OPEN, g.delimiter());
                    self.originals.push(Some(ManuallyDrop::new(tt)));
                    self.stream(inner, body);
                    self.buf.push(TAG_CLOSE);
                    self.originals.push(None);
                }
                _ => {
                    self.leaf(&tt);
                    self.originals.push(Some(ManuallyDrop::new(tt)));
                }
            }
        }
        self.originals.len() - start
    }

    /// The opaque group flags of a body whose contents can come back as one
    /// reference: it is not empty, and nothing at its top level is `#`
    /// (inner attributes; and a doc comment keeps its meaning only tree by
    /// tree) or an invisible group (read as if its contents stood in its
    /// place). None for any other body.
    fn plain_body(&mut self, body: TokenStream) -> Option<u8> {
        let mut any = false;
        let mut flags = 0;
        // The trees are only looked at: their handles are left to the
        // compiler, which frees them when the call returns.
        for tt in body {
            any = true;
            let tt = ManuallyDrop::new(tt);
            let plain = match &*tt {
                TokenTree::Ident(i) => {
                    if AsyncOrPin::of(i) {
                        flags = OPAQUE_ASYNC_OR_PIN;
                    }
                    true
                }
                TokenTree::Punct(p) => p.as_char() != '#',
                TokenTree::Group(g) => g.delimiter() != Delimiter::None,
                TokenTree::Literal(_) => true,
            };
            if !plain {
                return None;
            }
        }
        any.then_some(flags)
    }

    /// Encodes one stream without recursion; returns its record count.
    ///
    /// Span indices come from origins: 0 is the call site, `1 + 3 * origin`
    /// the token's own span or a group's opening span, and the two after it
    /// a group's closing and whole spans. The spans themselves stay with the
    /// tokens in `originals`, so that encoding keeps no table of them. Each
    /// record is written with one call, as the code here runs unoptimised in
    /// most builds. Where `opaque`, each group at the stream's top level goes
    /// as an opaque group, its contents unsent, except invisible groups,
    /// whose contents are read as if they stood in their place.
    fn stream(&mut self, ts: TokenStream, opaque: bool) -> usize {
        let start = self.originals.len();
        let mut stack = Vec::with_capacity(16);
        stack.push(ts.into_iter());
        while let Some(top) = stack.last_mut() {
            let Some(tt) = top.next() else {
                stack.pop();
                if !stack.is_empty() {
                    self.buf.push(TAG_CLOSE);
                    self.originals.push(None);
                }
                continue;
            };
            match &tt {
                TokenTree::Group(g) => {
                    let d = g.delimiter();
                    if opaque && stack.len() == 1 && d != Delimiter::None {
                        self.opaque(tt, d, 0);
                        continue;
                    }
                    self.open(TAG_OPEN, d);
                    stack.push(g.stream().into_iter());
                }
                _ => self.leaf(&tt),
            }
            self.originals.push(Some(ManuallyDrop::new(tt)));
        }
        self.originals.len() - start
    }

    /// The record of an identifier, punctuation or literal about to go into
    /// `originals`.
    fn leaf(&mut self, tt: &TokenTree) {
        let s = (1 + 3 * self.originals.len()) as u32;
        let (s0, s1, s2, s3) = (s as u8, (s >> 8) as u8, (s >> 16) as u8, (s >> 24) as u8);
        match tt {
            TokenTree::Ident(i) => {
                self.buf.extend_from_slice(&[TAG_IDENT, s0, s1, s2, s3, 0, 0, 0, 0]);
                self.text(i);
            }
            TokenTree::Punct(p) => {
                // Punctuation characters are ASCII.
                let joint = matches!(p.spacing(), Spacing::Joint) as u8;
                self.buf.extend_from_slice(&[TAG_PUNCT, p.as_char() as u8, joint, s0, s1, s2, s3]);
            }
            TokenTree::Literal(l) => {
                self.buf.extend_from_slice(&[TAG_LITERAL, s0, s1, s2, s3, 0, 0, 0, 0]);
                self.text(l);
            }
            TokenTree::Group(_) => {}
        }
    }

    /// A group as an opaque group: its open record, `flags` and its close.
    fn opaque(&mut self, group: TokenTree, delim: Delimiter, flags: u8) {
        self.open(TAG_OPAQUE, delim);
        self.buf.push(flags);
        self.buf.push(TAG_CLOSE);
        self.originals.push(Some(ManuallyDrop::new(group)));
        self.originals.push(None);
    }

    /// The open record (`tag`: group or opaque group) of a group about to go
    /// into `originals`.
    fn open(&mut self, tag: u8, delim: Delimiter) {
        let s = (1 + 3 * self.originals.len()) as u32;
        let d = match delim {
            Delimiter::Parenthesis => 0,
            Delimiter::Bracket => 1,
            Delimiter::Brace => 2,
            Delimiter::None => 3,
        };
        let (c, w) = (s + 1, s + 2);
        self.buf.extend_from_slice(&[
            tag,
            d,
            s as u8,
            (s >> 8) as u8,
            (s >> 16) as u8,
            (s >> 24) as u8,
            c as u8,
            (c >> 8) as u8,
            (c >> 16) as u8,
            (c >> 24) as u8,
            w as u8,
            (w >> 8) as u8,
            (w >> 16) as u8,
            (w >> 24) as u8,
        ]);
    }
}

/// Bounds-checked reads of a result buffer.
struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

// The small readers and character tests are inlined even unoptimised, where
// a call per byte or field costs more than the work; plain indexing stays
// inline there too, unlike `get`, ranges and `from_le_bytes`.
impl<'a> Reader<'a> {
    #[inline(always)]
    fn u8(&mut self) -> Result<u8, String> {
        if self.pos >= self.bytes.len() {
            return Err(truncated());
        }
        self.pos += 1;
        Ok(self.bytes[self.pos - 1])
    }

    #[inline(always)]
    fn u32(&mut self) -> Result<u32, String> {
        if self.bytes.len() - self.pos < 4 {
            return Err(truncated());
        }
        let (b, p) = (self.bytes, self.pos);
        self.pos += 4;
        Ok(b[p] as u32 | (b[p + 1] as u32) << 8 | (b[p + 2] as u32) << 16 | (b[p + 3] as u32) << 24)
    }

    fn text(&mut self) -> Result<&'a str, String> {
        let n = self.u32()? as usize;
        if self.bytes.len() - self.pos < n {
            return Err(truncated());
        }
        let b = &self.bytes[self.pos..self.pos + n];
        self.pos += n;
        match std::str::from_utf8(b) {
            Ok(s) => Ok(s),
            Err(_) => Err(malformed("text that is not UTF-8")),
        }
    }
}

fn truncated() -> String {
    malformed("a truncated record")
}

fn malformed(what: &str) -> String {
    format!("internal error: the C++ core returned a malformed result ({what})")
}

/// The input token tree at an origin.
fn original(originals: &[Option<Original>], origin: u32) -> Result<&TokenTree, String> {
    match originals.get(origin as usize) {
        Some(Some(tt)) => Ok(tt),
        _ => Err(malformed("an origin that is no input token")),
    }
}

/// The span at a span index (see `Encoder::stream`).
fn span_at(originals: &[Option<Original>], index: u32) -> Result<Span, String> {
    if index == 0 {
        return Ok(Span::call_site());
    }
    let k = (index - 1) / 3;
    let part = (index - 1) % 3;
    match originals.get(k as usize) {
        Some(Some(tt)) => match (&**tt, part) {
            (TokenTree::Group(g), 0) => Ok(g.span_open()),
            (TokenTree::Group(g), 1) => Ok(g.span_close()),
            (TokenTree::Group(g), _) => Ok(g.span()),
            (tt, 0) => Ok(tt.span()),
            _ => Err(malformed("a span index out of range")),
        },
        _ => Err(malformed("a span index out of range")),
    }
}

/// A group being decoded: its trees so far, and the streams before them
/// (runs of new tokens, contents of input groups, and the trees between
/// those).
struct Frame {
    delim: Delimiter,
    span: Span,
    trees: Vec<TokenTree>,
    streams: Vec<TokenStream>,
    /// The last of `streams` is a run of new tokens.
    after_run: bool,
}

impl Frame {
    fn new(delim: Delimiter, span: Span) -> Frame {
        Frame { delim, span, trees: Vec::new(), streams: Vec::new(), after_run: false }
    }

    /// Trees after a run are appended to it: one call into the compiler
    /// instead of a stream of their own and a join. The compiler glues an
    /// appended tree to a last token of joint spacing, as it glues joined
    /// streams; a run never ends with one (its last token is followed by a
    /// closing delimiter), but the contents of an input group may, so trees
    /// after those still make a stream of their own.
    fn flush_trees(&mut self) {
        if self.trees.is_empty() {
            return;
        }
        let trees = std::mem::take(&mut self.trees);
        match self.streams.last_mut() {
            Some(run) if self.after_run => run.extend(trees),
            _ => self.streams.push(TokenStream::from_iter(trees)),
        }
    }

    fn push_stream(&mut self, ts: TokenStream, run: bool) {
        self.flush_trees();
        self.streams.push(ts);
        self.after_run = run;
    }

    fn finish(mut self) -> TokenStream {
        self.flush_trees();
        if self.streams.len() == 1 {
            return self.streams.pop().unwrap_or_default();
        }
        TokenStream::from_iter(self.streams)
    }
}

/// Decodes a result buffer without recursion.
fn decode(bytes: &[u8], originals: &[Option<Original>]) -> Result<TokenStream, String> {
    let mut r = Reader { bytes, pos: 0 };
    if r.u32().ok() != Some(MAGIC) {
        return Err(malformed("a bad header"));
    }
    match r.u32()? {
        STATUS_TOKENS => {}
        STATUS_INTERNAL_ERROR => return Err(format!("internal error: {}", r.text()?)),
        _ => return Err(malformed("a bad header")),
    }
    // Open groups, innermost last; the bottom frame is the whole result.
    let mut stack: Vec<Frame> = Vec::with_capacity(16);
    stack.push(Frame::new(Delimiter::None, Span::call_site()));
    let mut closers = Vec::new();
    // The text runs, taken in order.
    let mut runs: Vec<TokenStream> = Vec::new();
    let mut next_run = 0;
    while r.pos < bytes.len() {
        let tree = match r.u8()? {
            TAG_IDENT => {
                let s = span_at(originals, r.u32()?)?;
                let text = r.text()?;
                match new_ident(text, s) {
                    Some(i) => TokenTree::Ident(i),
                    None => return Err(malformed(&format!("identifier `{text}`"))),
                }
            }
            TAG_PUNCT => {
                let c = r.u8()?;
                let spacing = match r.u8()? {
                    0 => Spacing::Alone,
                    1 => Spacing::Joint,
                    _ => return Err(malformed("a bad spacing")),
                };
                let s = span_at(originals, r.u32()?)?;
                if !is_punct(c) {
                    return Err(malformed("a bad punctuation character"));
                }
                let mut p = Punct::new(c as char, spacing);
                p.set_span(s);
                TokenTree::Punct(p)
            }
            TAG_LITERAL => {
                let s = span_at(originals, r.u32()?)?;
                let text = r.text()?;
                // The compiler's literal parser reports bad text as errors of
                // its own, and aborts the macro on some: check it first.
                let mut lit: Literal = match lit::valid(text).then(|| text.parse()) {
                    Some(Ok(lit)) => lit,
                    _ => return Err(malformed(&format!("literal `{}`", text.escape_debug()))),
                };
                lit.set_span(s);
                TokenTree::Literal(lit)
            }
            TAG_OPEN => {
                let delim = match r.u8()? {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Bracket,
                    2 => Delimiter::Brace,
                    3 => Delimiter::None,
                    _ => return Err(malformed("a bad delimiter")),
                };
                let s = span_at(originals, r.u32()?)?;
                stack.push(Frame::new(delim, s));
                continue;
            }
            TAG_CLOSE => {
                if stack.len() < 2 {
                    return Err(malformed("unbalanced groups"));
                }
                let Some(frame) = stack.pop() else { return Err(malformed("unbalanced groups")) };
                let (delim, s) = (frame.delim, frame.span);
                let mut g = Group::new(delim, frame.finish());
                g.set_span(s);
                TokenTree::Group(g)
            }
            TAG_ORIGINAL => original(originals, r.u32()?)?.clone(),
            TAG_RESPAN => {
                let tt = original(originals, r.u32()?)?;
                let s = span_at(originals, r.u32()?)?;
                match tt {
                    TokenTree::Ident(i) => {
                        let mut i = i.clone();
                        i.set_span(s);
                        TokenTree::Ident(i)
                    }
                    TokenTree::Literal(l) => {
                        let mut l = l.clone();
                        l.set_span(s);
                        TokenTree::Literal(l)
                    }
                    _ => return Err(malformed("a new span for a token that takes none")),
                }
            }
            TAG_RUNS => {
                let text = r.text()?;
                let bad = || malformed(&format!("token runs `{}`", text.escape_debug()));
                if !run::valid(text, &mut closers) {
                    return Err(bad());
                }
                let Ok(ts) = text.parse::<TokenStream>() else { return Err(bad()) };
                // Each run is a parenthesised group; its stream is the run.
                for tt in ts {
                    match tt {
                        TokenTree::Group(g) if g.delimiter() == Delimiter::Parenthesis => runs.push(g.stream()),
                        _ => return Err(bad()),
                    }
                }
                continue;
            }
            TAG_TEXT => {
                let Some(ts) = runs.get_mut(next_run) else { return Err(malformed("a missing token run")) };
                next_run += 1;
                let ts = std::mem::replace(ts, TokenStream::new());
                if let Some(top) = stack.last_mut() {
                    top.push_stream(ts, true);
                }
                continue;
            }
            TAG_CONTENTS => {
                let TokenTree::Group(g) = original(originals, r.u32()?)? else {
                    return Err(malformed("contents of a token that is no group"));
                };
                if let Some(top) = stack.last_mut() {
                    top.push_stream(g.stream(), false);
                }
                continue;
            }
            t => return Err(malformed(&format!("unknown record tag {t}"))),
        };
        if let Some(top) = stack.last_mut() {
            top.trees.push(tree);
        }
    }
    match stack.pop() {
        Some(frame) if stack.is_empty() => Ok(frame.finish()),
        _ => Err(malformed("unbalanced groups")),
    }
}

/// Classes of bytes: can start an ASCII identifier, can continue one, is a
/// punctuation character the compiler knows.
const START: u8 = 1;
const CONTINUE: u8 = 2;
const PUNCT: u8 = 4;
static CLASSES: [u8; 256] = classes();

const fn classes() -> [u8; 256] {
    let mut t = [0; 256];
    let mut c = 0;
    while c < 256 {
        let b = c as u8;
        if b == b'_' || b.is_ascii_alphabetic() {
            t[c] = START | CONTINUE;
        } else if b.is_ascii_digit() {
            t[c] = CONTINUE;
        }
        c += 1;
    }
    let punct = b"=<>!~+-*/%^&|@.,;:#$?'";
    let mut i = 0;
    while i < punct.len() {
        t[punct[i] as usize] = PUNCT;
        i += 1;
    }
    t
}

#[inline(always)]
fn is_punct(c: u8) -> bool {
    CLASSES[c as usize] & PUNCT != 0
}

#[inline(always)]
fn ident_start(c: u8) -> bool {
    CLASSES[c as usize] & START != 0
}

#[inline(always)]
fn ident_continue(c: u8) -> bool {
    CLASSES[c as usize] & CONTINUE != 0
}

/// Whether `s` is an ASCII identifier.
fn ascii_ident(s: &[u8]) -> bool {
    if s.is_empty() || !ident_start(s[0]) {
        return false;
    }
    let mut i = 1;
    while i < s.len() {
        if !ident_continue(s[i]) {
            return false;
        }
        i += 1;
    }
    true
}

/// Identifiers that cannot be raw.
fn raw_forbidden(s: &[u8]) -> bool {
    matches!(s, b"_" | b"self" | b"super" | b"crate" | b"Self")
}

/// A new identifier from its text, checked first so that the constructor
/// cannot panic. New identifiers are ASCII: a non-ASCII one can only be a copy
/// of an input identifier, which travels as a reference to its origin.
fn new_ident(text: &str, span: Span) -> Option<Ident> {
    // Bytes, not `strip_prefix`, whose generic searcher is slow unoptimised.
    let b = text.as_bytes();
    if b.len() > 2 && b[0] == b'r' && b[1] == b'#' {
        let raw = &b[2..];
        if ascii_ident(raw) && !raw_forbidden(raw) {
            return Some(Ident::new_raw(&text[2..], span));
        }
        return None;
    }
    if ascii_ident(b) {
        return Some(Ident::new(text, span));
    }
    None
}

/// The text form of a run of new tokens at the call site, checked before the
/// compiler parses it, since the compiler's parser stops the whole build at
/// the first text it cannot lex. Each token is followed by one space, except
/// a joint punctuation character, which is followed by the next one; so the
/// compiler reads back exactly the tokens and spacing the core meant.
mod run {
    use super::{ascii_ident, ident_continue, ident_start, is_punct, lit, raw_forbidden};

    /// `closers` is scratch space for the open groups.
    pub fn valid(text: &str, closers: &mut Vec<u8>) -> bool {
        let b = text.as_bytes();
        let n = b.len();
        closers.clear();
        let mut i = 0;
        while i < n {
            let c = b[i];
            let start = i;
            i += 1;
            match c {
                b'(' => closers.push(b')'),
                b'[' => closers.push(b']'),
                b'{' => closers.push(b'}'),
                b')' | b']' | b'}' => {
                    if closers.pop() != Some(c) {
                        return false;
                    }
                }
                b'"' | b'\'' => {
                    // A lifetime's quote never appears here: only literals.
                    match literal_end(b, start, false) {
                        Some(end) if lit::valid(&text[start..end]) => i = end,
                        _ => return false,
                    }
                }
                b'0'..=b'9' => {
                    while i < n && b[i] != b' ' {
                        i += 1;
                    }
                    if !lit::valid(&text[start..i]) {
                        return false;
                    }
                }
                _ if ident_start(c) => {
                    while i < n && ident_continue(b[i]) {
                        i += 1;
                    }
                    if i < n && b[i] != b' ' {
                        let prefix = &b[start..i];
                        if prefix == b"r" && b[i] == b'#' && i + 1 < n && ident_start(b[i + 1]) {
                            i += 1;
                            let raw = i;
                            while i < n && ident_continue(b[i]) {
                                i += 1;
                            }
                            if !ascii_ident(&b[raw..i]) || raw_forbidden(&b[raw..i]) {
                                return false;
                            }
                        } else {
                            // A literal with a prefix; C strings are left to
                            // literal records, which do not depend on the edition.
                            let raw = prefix.last() == Some(&b'r');
                            match literal_end(b, i, raw) {
                                Some(end) if prefix[0] != b'c' && lit::valid(&text[start..end]) => i = end,
                                _ => return false,
                            }
                        }
                    }
                }
                _ if is_punct(c) => {
                    if i < n && b[i] != b' ' {
                        // Joint: the next character is punctuation that
                        // opens no comment. Joint `#` (a shebang line, or a
                        // token newer editions reserve) and `--` (front
                        // matter) are not sent this way.
                        let next = b[i];
                        if !is_punct(next)
                            || next == b'\''
                            || c == b'#'
                            || (c == b'/' && (next == b'/' || next == b'*'))
                            || (c == b'-' && next == b'-')
                        {
                            return false;
                        }
                        continue;
                    }
                }
                _ => return false,
            }
            if i >= n || b[i] != b' ' {
                return false;
            }
            i += 1;
        }
        n > 0 && closers.is_empty()
    }

    /// The end of a quoted or raw literal whose quote (or first `#`) is at
    /// `at`, its suffix included; None when it does not end.
    fn literal_end(b: &[u8], at: usize, raw: bool) -> Option<usize> {
        let n = b.len();
        let mut i = at;
        if raw {
            let mut hashes = 0;
            while i < n && b[i] == b'#' {
                hashes += 1;
                i += 1;
            }
            if i >= n || b[i] != b'"' {
                return None;
            }
            i += 1;
            loop {
                if i >= n {
                    return None;
                }
                if b[i] == b'"' && n - i > hashes {
                    let mut k = 0;
                    while k < hashes && b[i + 1 + k] == b'#' {
                        k += 1;
                    }
                    if k == hashes {
                        i += 1 + hashes;
                        break;
                    }
                }
                i += 1;
            }
        } else {
            let quote = *b.get(i)?;
            if quote != b'"' && quote != b'\'' {
                return None;
            }
            i += 1;
            loop {
                if i >= n {
                    return None;
                }
                if b[i] == b'\\' {
                    i += 2;
                    continue;
                }
                i += 1;
                if b[i - 1] == quote {
                    break;
                }
            }
        }
        while i < n && ident_continue(b[i]) {
            i += 1;
        }
        Some(i)
    }
}

/// `::core::compile_error! { "..." }` at the call site.
fn internal_error(msg: &str) -> TokenStream {
    let s = Span::call_site();
    let punct = |c, spacing| {
        let mut p = Punct::new(c, spacing);
        p.set_span(s);
        TokenTree::Punct(p)
    };
    let mut lit = Literal::string(&format!("{msg} (in `#[instrument]`)"));
    lit.set_span(s);
    let mut body = Group::new(Delimiter::Brace, TokenStream::from(TokenTree::Literal(lit)));
    body.set_span(s);
    [
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        TokenTree::Ident(Ident::new("core", s)),
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        TokenTree::Ident(Ident::new("compile_error", s)),
        punct('!', Spacing::Alone),
        TokenTree::Group(body),
    ]
    .into_iter()
    .collect()
}

/// The lexical grammar of one literal token, so that no text the compiler
/// would reject reaches `Literal::from_str`. New literals are ASCII apart from
/// the characters inside quotes.
mod lit {
    pub fn valid(text: &str) -> bool {
        if let Some(num) = text.strip_prefix('-') {
            return number(num);
        }
        let b = text.as_bytes();
        match b.first() {
            Some(b'0'..=b'9') => number(text),
            Some(b'\'') => quoted(&text[1..], b'\'', Kind::Char),
            Some(b'"') => quoted(&text[1..], b'"', Kind::Str),
            _ => {
                let (prefix, rest) = text.split_at(text.find(['\'', '"', '#']).unwrap_or(text.len()));
                match (prefix, rest.as_bytes().first()) {
                    ("b", Some(b'\'')) => quoted(&rest[1..], b'\'', Kind::Byte),
                    ("b", Some(b'"')) => quoted(&rest[1..], b'"', Kind::ByteStr),
                    ("c", Some(b'"')) => quoted(&rest[1..], b'"', Kind::CStr),
                    ("r", _) => raw(rest, Kind::Str),
                    ("br", _) => raw(rest, Kind::ByteStr),
                    ("cr", _) => raw(rest, Kind::CStr),
                    _ => false,
                }
            }
        }
    }

    #[derive(Clone, Copy, PartialEq)]
    enum Kind {
        Char,
        Str,
        Byte,
        ByteStr,
        CStr,
    }

    fn suffix(s: &str) -> bool {
        let mut c = s.chars();
        match c.next() {
            None => true,
            Some(f) => (f == '_' || f.is_ascii_alphabetic()) && c.all(|c| c == '_' || c.is_ascii_alphanumeric()),
        }
    }

    /// The body after the opening quote: contents, closing quote, suffix.
    fn quoted(body: &str, quote: u8, kind: Kind) -> bool {
        let b = body.as_bytes();
        let ascii_only = matches!(kind, Kind::Byte | Kind::ByteStr);
        let mut i = 0;
        let mut count = 0;
        loop {
            let Some(&c) = b.get(i) else { return false };
            if c == quote {
                break;
            }
            count += 1;
            match c {
                b'\\' => match escape(&b[i + 1..], kind) {
                    Some(n) => i += 1 + n,
                    None => return false,
                },
                b'\r' if b.get(i + 1) != Some(&b'\n') || kind == Kind::Char || kind == Kind::Byte => return false,
                b'\n' | b'\t' if kind == Kind::Char || kind == Kind::Byte => return false,
                b'\'' if kind == Kind::Char || kind == Kind::Byte => return false,
                0 if kind == Kind::CStr => return false,
                _ if c >= 0x80 && ascii_only => return false,
                _ => {
                    // One whole UTF-8 character.
                    let len = body[i..].chars().next().map_or(1, char::len_utf8);
                    i += len;
                }
            }
        }
        if matches!(kind, Kind::Char | Kind::Byte) && count != 1 {
            return false;
        }
        suffix(&body[i + 1..])
    }

    /// An escape after its backslash: the bytes it takes, or None.
    fn escape(b: &[u8], kind: Kind) -> Option<usize> {
        let hex = |c: u8| c.is_ascii_hexdigit();
        match *b.first()? {
            b'n' | b'r' | b't' | b'\\' | b'\'' | b'"' => Some(1),
            b'0' => (kind != Kind::CStr).then_some(1),
            b'x' => {
                let (h, l) = (*b.get(1)?, *b.get(2)?);
                let ok = hex(h)
                    && hex(l)
                    && match kind {
                        Kind::Char | Kind::Str => h <= b'7',
                        Kind::CStr => !(h == b'0' && l == b'0'),
                        _ => true,
                    };
                ok.then_some(3)
            }
            b'u' if !matches!(kind, Kind::Byte | Kind::ByteStr) => {
                if b.get(1) != Some(&b'{') {
                    return None;
                }
                let end = b.iter().position(|&c| c == b'}')?;
                let digits: Vec<u8> = b[2..end].iter().copied().filter(|&c| c != b'_').collect();
                if digits.is_empty() || digits.len() > 6 || b.get(2) == Some(&b'_') || !digits.iter().all(|&c| hex(c)) {
                    return None;
                }
                let v = u32::from_str_radix(std::str::from_utf8(&digits).ok()?, 16).ok()?;
                (char::from_u32(v).is_some() && !(kind == Kind::CStr && v == 0)).then_some(end + 1)
            }
            // A line continuation skips the newline and the whitespace after it.
            b'\n' if !matches!(kind, Kind::Char | Kind::Byte) => {
                Some(1 + b[1..].iter().take_while(|c| matches!(c, b' ' | b'\t' | b'\n' | b'\r')).count())
            }
            _ => None,
        }
    }

    /// `#`*n `"` contents `"` `#`*n, then a suffix.
    fn raw(rest: &str, kind: Kind) -> bool {
        let hashes = rest.bytes().take_while(|&c| c == b'#').count();
        let body = &rest[hashes..];
        if hashes > 255 || !body.starts_with('"') {
            return false;
        }
        let close = format!("\"{}", "#".repeat(hashes));
        let Some(end) = body[1..].find(&close) else { return false };
        let contents = &body[1..1 + end];
        let ok = contents.bytes().enumerate().all(|(i, c)| match c {
            b'\r' => contents.as_bytes().get(i + 1) == Some(&b'\n'),
            0 => kind != Kind::CStr,
            c => c < 0x80 || kind != Kind::ByteStr,
        });
        ok && suffix(&body[1 + end + close.len()..])
    }

    /// An integer or float literal with an optional suffix.
    fn number(s: &str) -> bool {
        let b = s.as_bytes();
        if !b.first().is_some_and(u8::is_ascii_digit) {
            return false;
        }
        let base = match (b.first(), b.get(1)) {
            (Some(b'0'), Some(b'x')) => 16,
            (Some(b'0'), Some(b'o')) => 8,
            (Some(b'0'), Some(b'b')) => 2,
            _ => 10,
        };
        if base != 10 {
            let digits = s[2..].bytes().take_while(|c| c.is_ascii_hexdigit() || *c == b'_').count();
            let body = &s[2..2 + digits];
            // Hex digits run into the suffix only when they are digits of it.
            let (body, rest) = if base == 16 { (body, &s[2 + digits..]) } else {
                let n = body.bytes().take_while(|c| c.is_ascii_digit() || *c == b'_').count();
                (&body[..n], &s[2 + n..])
            };
            return body.bytes().any(|c| c != b'_')
                && body.bytes().all(|c| c == b'_' || (c as char).is_digit(base))
                && suffix(rest)
                && !rest.starts_with(|c: char| c.is_ascii_digit());
        }
        let dec = |s: &str| s.bytes().take_while(|c| c.is_ascii_digit() || *c == b'_').count();
        let mut i = dec(s);
        let mut rest = &s[i..];
        if let Some(frac) = rest.strip_prefix('.') {
            // `1.` is a float; `1..` and `1.foo` are not one literal.
            if frac.is_empty() {
                return true;
            }
            if !frac.starts_with(|c: char| c.is_ascii_digit()) {
                return false;
            }
            i += 1 + dec(frac);
            rest = &s[i..];
        }
        if let Some(exp) = rest.strip_prefix(['e', 'E']) {
            let exp = exp.strip_prefix(['+', '-']).unwrap_or(exp);
            let n = dec(exp);
            if !exp[..n].bytes().any(|c| c.is_ascii_digit()) {
                return false;
            }
            rest = &exp[n..];
        }
        suffix(rest)
    }
}
