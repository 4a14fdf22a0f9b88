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

fn expand(entry: Entry, args: TokenStream, item: TokenStream) -> TokenStream {
    let mut enc = Encoder { buf: Vec::new(), spans: vec![Span::call_site()], originals: Vec::new() };
    for word in [MAGIC, 0, 0] {
        enc.buf.extend_from_slice(&word.to_le_bytes());
    }
    let nargs = enc.stream(args);
    let nitem = enc.stream(item);
    if enc.spans.len() > u32::MAX as usize || enc.originals.len() >= u32::MAX as usize {
        return internal_error("the input has too many tokens");
    }
    enc.buf[4..8].copy_from_slice(&nargs.to_le_bytes());
    enc.buf[8..12].copy_from_slice(&nitem.to_le_bytes());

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
        return internal_error("the C++ core returned no result");
    }
    let result = CoreBuffer { ptr: out, len: out_len };
    match decode(result.bytes(), &enc.spans, &enc.originals) {
        Ok(ts) => ts,
        Err(msg) => internal_error(&msg),
    }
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
}

impl Drop for CoreBuffer {
    fn drop(&mut self) {
        // SAFETY: the buffer came from the core and is released once.
        unsafe { morvane_v1_free(self.ptr, self.len) }
    }
}

/// Encodes input streams. Spans go into a table (index 0 is the call site)
/// and every token tree into `originals`, at the index the core uses as the
/// token's origin; a group's closing entry holds nothing.
struct Encoder {
    buf: Vec<u8>,
    spans: Vec<Span>,
    originals: Vec<Option<TokenTree>>,
}

impl Encoder {
    fn span(&mut self, s: Span) -> u32 {
        self.spans.push(s);
        u32::try_from(self.spans.len() - 1).unwrap_or(u32::MAX)
    }

    fn u32(&mut self, v: u32) {
        self.buf.extend_from_slice(&v.to_le_bytes());
    }

    fn text(&mut self, s: &str) {
        self.u32(u32::try_from(s.len()).unwrap_or(u32::MAX));
        self.buf.extend_from_slice(s.as_bytes());
    }

    /// Encodes one stream without recursion; returns its record count.
    fn stream(&mut self, ts: TokenStream) -> u32 {
        let start = self.originals.len();
        let mut stack = vec![ts.into_iter()];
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
                TokenTree::Ident(i) => {
                    self.buf.push(TAG_IDENT);
                    let s = self.span(i.span());
                    self.u32(s);
                    self.text(&i.to_string());
                }
                TokenTree::Punct(p) => {
                    self.buf.push(TAG_PUNCT);
                    let mut b = [0u8; 4];
                    // Punctuation characters are ASCII.
                    p.as_char().encode_utf8(&mut b);
                    self.buf.push(b[0]);
                    self.buf.push(u8::from(p.spacing() == Spacing::Joint));
                    let s = self.span(p.span());
                    self.u32(s);
                }
                TokenTree::Literal(l) => {
                    self.buf.push(TAG_LITERAL);
                    let s = self.span(l.span());
                    self.u32(s);
                    self.text(&l.to_string());
                }
                TokenTree::Group(g) => {
                    self.buf.push(TAG_OPEN);
                    self.buf.push(match g.delimiter() {
                        Delimiter::Parenthesis => 0,
                        Delimiter::Bracket => 1,
                        Delimiter::Brace => 2,
                        Delimiter::None => 3,
                    });
                    let open = self.span(g.span_open());
                    let close = self.span(g.span_close());
                    let whole = self.span(g.span());
                    self.u32(open);
                    self.u32(close);
                    self.u32(whole);
                    stack.push(g.stream().into_iter());
                }
            }
            self.originals.push(Some(tt));
        }
        u32::try_from(self.originals.len() - start).unwrap_or(u32::MAX)
    }
}

/// Bounds-checked reads of a result buffer.
struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

impl<'a> Reader<'a> {
    fn u8(&mut self) -> Result<u8, String> {
        let b = *self.bytes.get(self.pos).ok_or_else(truncated)?;
        self.pos += 1;
        Ok(b)
    }

    fn u32(&mut self) -> Result<u32, String> {
        let end = self.pos.checked_add(4).ok_or_else(truncated)?;
        let b = self.bytes.get(self.pos..end).ok_or_else(truncated)?;
        self.pos = end;
        Ok(u32::from_le_bytes([b[0], b[1], b[2], b[3]]))
    }

    fn text(&mut self) -> Result<&'a str, String> {
        let n = self.u32()? as usize;
        let end = self.pos.checked_add(n).ok_or_else(truncated)?;
        let b = self.bytes.get(self.pos..end).ok_or_else(truncated)?;
        self.pos = end;
        std::str::from_utf8(b).map_err(|_| malformed("text that is not UTF-8"))
    }
}

fn truncated() -> String {
    malformed("a truncated record")
}

fn malformed(what: &str) -> String {
    format!("internal error: the C++ core returned a malformed result ({what})")
}

/// Decodes a result buffer without recursion.
fn decode(bytes: &[u8], spans: &[Span], originals: &[Option<TokenTree>]) -> Result<TokenStream, String> {
    let mut r = Reader { bytes, pos: 0 };
    let span = |r: &mut Reader| -> Result<Span, String> {
        let i = r.u32()? as usize;
        spans.get(i).copied().ok_or_else(|| malformed("a span index out of range"))
    };
    let original = |r: &mut Reader| -> Result<&TokenTree, String> {
        let i = r.u32()? as usize;
        match originals.get(i) {
            Some(Some(tt)) => Ok(tt),
            _ => Err(malformed("an origin that is no input token")),
        }
    };
    if r.u32().ok() != Some(MAGIC) {
        return Err(malformed("a bad header"));
    }
    match r.u32()? {
        STATUS_TOKENS => {}
        STATUS_INTERNAL_ERROR => return Err(format!("internal error: {}", r.text()?)),
        _ => return Err(malformed("a bad header")),
    }
    // Open groups, innermost last; the bottom frame is the whole result.
    let mut stack: Vec<(Delimiter, Span, Vec<TokenTree>)> = vec![(Delimiter::None, Span::call_site(), Vec::new())];
    while r.pos < bytes.len() {
        let tree = match r.u8()? {
            TAG_IDENT => {
                let s = span(&mut r)?;
                let text = r.text()?;
                TokenTree::Ident(new_ident(text, s).ok_or_else(|| malformed(&format!("identifier `{text}`")))?)
            }
            TAG_PUNCT => {
                let c = r.u8()? as char;
                let spacing = match r.u8()? {
                    0 => Spacing::Alone,
                    1 => Spacing::Joint,
                    _ => return Err(malformed("a bad spacing")),
                };
                let s = span(&mut r)?;
                if !"=<>!~+-*/%^&|@.,;:#$?'".contains(c) {
                    return Err(malformed("a bad punctuation character"));
                }
                let mut p = Punct::new(c, spacing);
                p.set_span(s);
                TokenTree::Punct(p)
            }
            TAG_LITERAL => {
                let s = span(&mut r)?;
                let text = r.text()?;
                let bad = || malformed(&format!("literal `{}`", text.escape_debug()));
                // The compiler's literal parser reports bad text as errors of
                // its own, and aborts the macro on some: check it first.
                if !lit::valid(text) {
                    return Err(bad());
                }
                let mut lit: Literal = text.parse().map_err(|_| bad())?;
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
                let s = span(&mut r)?;
                stack.push((delim, s, Vec::new()));
                continue;
            }
            TAG_CLOSE => {
                if stack.len() < 2 {
                    return Err(malformed("unbalanced groups"));
                }
                let Some((delim, s, trees)) = stack.pop() else { return Err(malformed("unbalanced groups")) };
                let mut g = Group::new(delim, trees.into_iter().collect());
                g.set_span(s);
                TokenTree::Group(g)
            }
            TAG_ORIGINAL => original(&mut r)?.clone(),
            TAG_RESPAN => {
                let tt = original(&mut r)?.clone();
                let s = span(&mut r)?;
                match tt {
                    TokenTree::Ident(mut i) => {
                        i.set_span(s);
                        TokenTree::Ident(i)
                    }
                    TokenTree::Literal(mut l) => {
                        l.set_span(s);
                        TokenTree::Literal(l)
                    }
                    _ => return Err(malformed("a new span for a token that takes none")),
                }
            }
            t => return Err(malformed(&format!("unknown record tag {t}"))),
        };
        if let Some(top) = stack.last_mut() {
            top.2.push(tree);
        }
    }
    match stack.pop() {
        Some((_, _, trees)) if stack.is_empty() => Ok(trees.into_iter().collect()),
        _ => Err(malformed("unbalanced groups")),
    }
}

/// A new identifier from its text, checked first so that the constructor
/// cannot panic. New identifiers are ASCII: a non-ASCII one can only be a copy
/// of an input identifier, which travels as a reference to its origin.
fn new_ident(text: &str, span: Span) -> Option<Ident> {
    fn ascii_ident(s: &str) -> bool {
        let mut chars = s.chars();
        matches!(chars.next(), Some(c) if c == '_' || c.is_ascii_alphabetic())
            && chars.all(|c| c == '_' || c.is_ascii_alphanumeric())
    }
    match text.strip_prefix("r#") {
        Some(raw) => (ascii_ident(raw) && !matches!(raw, "_" | "self" | "super" | "crate" | "Self"))
            .then(|| Ident::new_raw(raw, span)),
        None => ascii_ident(text).then(|| Ident::new(text, span)),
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
