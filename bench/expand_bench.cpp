// Expansion time per function: the whole entry (argument parse, precise
// parse, generation) for a small function, an async-trait method, and a
// generated function of growing size, whose time must grow linearly; and a
// whole call through the C ABI (decode, entry, encode, free) on realistic
// functions, and on the functions of a crate that bench/gen_crate.py wrote:
//
//   bench/gen_crate.py /tmp/crate 40
//   MORVANE_BENCH_SOURCE=/tmp/crate/with_attr/src/lib.rs expand_bench --benchmark_filter=Crate
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/bridge/abi.h"
#include "src/bridge/codec.hpp"
#include "src/lib.hpp"
#include "syntax/lexer.hpp"
#include "tools/corpus_lib.hpp"

namespace {

// Realistic functions of about 520 tokens each: matches, loops, closures,
// method chains, nested calls, macros and struct literals, as application
// code has them. Each is expanded with the argument list beside it.
struct RealisticCase {
  // Argument list as it stands between the parentheses of `#[instrument(...)]`. It is lexed apart
  // from the item, so it has to be a complete token sequence by itself.
  const char* args;
  // Source of one whole function. It is only lexed, encoded and expanded here, so the types and
  // methods it mentions need not exist anywhere.
  const char* item;
};

// BM_ExpandRealisticAbi runs all five cases in each iteration, so adding, removing or editing one
// shifts its averages, and results compare only between runs with the same table. The first `)"`
// inside an item would end its raw string early.
const RealisticCase kRealistic[] = {
    {"skip(self), fields(len = input.len()), err",
     R"(pub fn tokenize(&mut self, input: &str) -> Result<Vec<Token>, LexError> {
    let mut out = Vec::with_capacity(input.len() / 4 + 1);
    let mut chars = input.char_indices().peekable();
    while let Some((start, c)) = chars.next() {
        let kind = match c {
            ' ' | '\t' | '\r' => continue,
            '\n' => { self.line += 1; self.col = 0; continue; }
            '(' | ')' | '[' | ']' | '{' | '}' => TokenKind::Delim(c),
            '0'..='9' => {
                let mut end = start + 1;
                while let Some(&(i, d)) = chars.peek() {
                    if !d.is_ascii_digit() && d != '_' { break; }
                    end = i + d.len_utf8();
                    chars.next();
                }
                let text = &input[start..end];
                let value = text.replace('_', "").parse::<u64>().map_err(|e| LexError::Number {
                    at: start,
                    reason: format!("{e}"),
                })?;
                TokenKind::Int(value)
            }
            c if c.is_alphabetic() || c == '_' => {
                let end = chars
                    .clone()
                    .take_while(|&(_, d)| d.is_alphanumeric() || d == '_')
                    .last()
                    .map(|(i, d)| i + d.len_utf8())
                    .unwrap_or(start + c.len_utf8());
                while chars.peek().map_or(false, |&(i, _)| i < end) { chars.next(); }
                match &input[start..end] {
                    "let" => TokenKind::Let,
                    "fn" => TokenKind::Fn,
                    word => TokenKind::Ident(word.to_owned()),
                }
            }
            other => return Err(LexError::Unexpected { at: start, found: other }),
        };
        out.push(Token { kind, span: Span { start, end: start + 1, line: self.line } });
        self.col += 1;
    }
    debug_assert!(out.len() <= input.len(), "more tokens than bytes");
    Ok(out)
})"},
    {"level = \"debug\", skip(db, cache), fields(user = %req.user_id), ret",
     R"(pub fn handle_request(db: &Database, cache: &mut Cache, req: Request, now: Instant) -> Response {
    let key = CacheKey { user: req.user_id, path: req.path.clone(), version: 3 };
    if let Some(hit) = cache.get(&key).filter(|e| now.duration_since(e.stored) < Duration::from_secs(30)) {
        log::trace!("cache hit for {} at {:?}", req.path, hit.stored);
        return Response { status: 200, body: hit.body.clone(), headers: vec![("x-cache".into(), "hit".into())] };
    }
    let rows = match db.query("select id, name, score from items where owner = ?", &[&req.user_id]) {
        Ok(rows) => rows,
        Err(DbError::Timeout(after)) => {
            return Response { status: 504, body: format!("timeout after {}ms", after.as_millis()).into_bytes(), headers: Vec::new() };
        }
        Err(e) => return Response::error(500, &e.to_string()),
    };
    let mut items: Vec<Item> = rows
        .iter()
        .filter_map(|r| Some(Item { id: r.get(0)?, name: r.get::<String>(1)?.trim().to_string(), score: r.get(2).unwrap_or(0.0) }))
        .filter(|it| !it.name.is_empty() && it.score.is_finite())
        .collect();
    items.sort_by(|a, b| b.score.partial_cmp(&a.score).unwrap_or(std::cmp::Ordering::Equal).then_with(|| a.id.cmp(&b.id)));
    items.truncate(req.limit.unwrap_or(50).min(200));
    let total: f64 = items.iter().map(|it| it.score).sum();
    let body = serde_json::to_vec(&Page { items: &items, total, page: req.page.unwrap_or(1) }).expect("serializable page");
    cache.insert(key, Entry { body: body.clone(), stored: now });
    Response { status: 200, body, headers: vec![("content-type".into(), "application/json".into())] }
})"},
    {"",
     R"(fn step(state: State, event: Event, ctx: &mut Context<'_>) -> (State, Vec<Action>) {
    let mut actions = Vec::new();
    let next = match (state, event) {
        (State::Idle, Event::Start { id, retries }) => {
            actions.push(Action::Connect { id, timeout: ctx.config.timeout * 2 });
            State::Connecting { id, attempts: 0, max: retries.unwrap_or(3) }
        }
        (State::Connecting { id, attempts, max }, Event::Failed(reason)) if attempts + 1 < max => {
            ctx.metrics.failures += 1;
            let delay = ctx.backoff.delay_for(attempts).min(Duration::from_millis(ctx.config.max_delay_ms));
            actions.push(Action::Log(format!("retry {} of {} for {}: {}", attempts + 1, max, id, reason)));
            actions.push(Action::Schedule { after: delay, event: Box::new(Event::Retry) });
            State::Connecting { id, attempts: attempts + 1, max }
        }
        (State::Connecting { id, .. }, Event::Failed(reason)) => {
            actions.extend([Action::Log(format!("giving up on {id}: {reason}")), Action::Notify(id)]);
            State::Failed { id, reason }
        }
        (State::Connecting { id, .. }, Event::Connected(conn)) => {
            for (i, pending) in ctx.queue.drain(..).enumerate() {
                if i >= ctx.config.batch { break; }
                actions.push(Action::Send { conn: conn.clone(), payload: pending.encode() });
            }
            State::Ready { id, conn, since: ctx.clock.now() }
        }
        (State::Ready { id, conn, since }, Event::Tick) => {
            let idle = ctx.clock.now().saturating_sub(since);
            if idle > ctx.config.idle_limit {
                actions.push(Action::Close(conn));
                State::Idle
            } else {
                State::Ready { id, conn, since }
            }
        }
        (s, Event::Stop) => {
            if let State::Ready { conn, .. } = &s { actions.push(Action::Close(conn.clone())); }
            State::Idle
        }
        (s, e) => {
            ctx.warn(&format!("ignored {:?} in {:?}", e, s));
            s
        }
    };
    (next, actions)
})"},
    {"skip_all, fields(n = points.len()), err(Debug)",
     R"(pub fn fit_model<T, F>(points: &[(f64, f64)], opts: &FitOptions, mut progress: F) -> Result<Model<T>, FitError>
where
    T: Float + Default + std::fmt::Debug,
    F: FnMut(usize, f64) -> bool,
{
    if points.len() < opts.min_points { return Err(FitError::TooFew { have: points.len(), need: opts.min_points }); }
    let (sx, sy) = points.iter().fold((0.0, 0.0), |(ax, ay), &(x, y)| (ax + x, ay + y));
    let n = points.len() as f64;
    let (mx, my) = (sx / n, sy / n);
    let mut model = Model::<T>::builder().intercept(my).slope(0.0).damping(opts.damping).build()?;
    let mut last = f64::INFINITY;
    for iter in 0..opts.max_iter {
        let grad = points
            .iter()
            .map(|&(x, y)| {
                let err = model.predict(x) - y;
                (err * (x - mx), err)
            })
            .fold((0.0, 0.0), |(a, b), (c, d)| (a + c, b + d));
        model.update(grad.0 / n * opts.rate, grad.1 / n * opts.rate);
        let loss = points.iter().map(|&(x, y)| (model.predict(x) - y).powi(2)).sum::<f64>() / n;
        if !progress(iter, loss) { return Err(FitError::Cancelled(iter)); }
        if (last - loss).abs() < opts.tolerance * last.max(1.0) { break; }
        last = loss;
    }
    let residuals: Vec<f64> = points.iter().map(|&(x, y)| y - model.predict(x)).collect();
    model.stats = Some(Stats {
        mean: residuals.iter().sum::<f64>() / n,
        max: residuals.iter().cloned().fold(f64::NEG_INFINITY, f64::max),
        count: residuals.len(),
    });
    assert_eq!(residuals.len(), points.len());
    Ok(model)
})"},
    {"name = \"index.rebuild\", skip(self)",
     R"(pub fn rebuild_index(&self, docs: impl IntoIterator<Item = Document>) -> std::io::Result<IndexStats> {
    let mut postings: HashMap<String, Vec<(u32, u16)>> = HashMap::new();
    let mut lengths = Vec::new();
    let started = Instant::now();
    for (doc_id, doc) in docs.into_iter().enumerate() {
        let doc_id = u32::try_from(doc_id).map_err(|_| io::Error::new(io::ErrorKind::Other, "too many documents"))?;
        let mut counts: HashMap<&str, u16> = HashMap::new();
        for word in doc.body.split(|c: char| !c.is_alphanumeric()).filter(|w| w.len() > 2) {
            *counts.entry(word).or_insert(0) += 1;
        }
        lengths.push(counts.values().map(|&c| c as u32).sum::<u32>());
        for (word, count) in counts {
            postings.entry(word.to_lowercase()).or_default().push((doc_id, count));
        }
        if doc_id % 1000 == 0 {
            self.progress.send(Progress { done: doc_id, elapsed: started.elapsed() }).ok();
        }
    }
    let mut terms: Vec<_> = postings.into_iter().collect();
    terms.sort_unstable_by(|(a, _), (b, _)| a.cmp(b));
    let mut file = BufWriter::new(File::create(self.dir.join("index.bin"))?);
    for (term, list) in &terms {
        file.write_all(&(term.len() as u16).to_le_bytes())?;
        file.write_all(term.as_bytes())?;
        writeln!(file, "{}", list.iter().map(|(d, c)| format!("{d}:{c}")).collect::<Vec<_>>().join(","))?;
    }
    file.flush()?;
    Ok(IndexStats { terms: terms.len(), docs: lengths.len(), avg_len: lengths.iter().sum::<u32>() as f64 / lengths.len().max(1) as f64 })
})"},
};

// Builds valid input of any size by repeating one `let` and one `if` per step. A number lexes as
// one token however many digits it has, so each step adds the same count of tokens, and the item
// size is a fixed part plus a multiple of `statements`.
std::string large_function(int64_t statements) {
  // The signature is the part whose cost does not grow: a lifetime, a bounded type parameter, a
  // receiver, a tuple pattern and a where clause. It returns a `Result` because BM_ExpandLarge
  // passes `err`.
  std::string src =
      "pub fn f<'a, T: Clone>(&self, a: u32, (b, c): (&'a T, Vec<T>)) -> Result<u32, E> where T: Send {\n";
  for (int64_t i = 0; i < statements; ++i) {
    // For i = 2 this gives `let x2: u32 = a.wrapping_add(2) * (b.len() as u32 + 1);`. The index
    // keeps the names distinct, and the line uses `b`, bound by the tuple pattern of the
    // signature.
    src += "    let x" + std::to_string(i) + ": u32 = a.wrapping_add(" + std::to_string(i) +
           ") * (b.len() as u32 + 1);\n";
    // Reads the variable just declared and nests braces three deep (if, match, match arm), with an
    // early `return` inside, so that growth covers nested groups and not just a flat list of
    // statements.
    src += "    if x" + std::to_string(i) +
           " > 3 && !c.is_empty() { match a { 0 => return Ok(1), n => { a = n - 1; } } }\n";
  }
  // The tail expression gives the function its value, so the text is a complete function even when
  // `statements` is 0.
  src += "    Ok(a)\n}\n";
  return src;
}

// Times morvane::instrument directly on token streams, without the C ABI's decoding and encoding.
// Lexing happens once before the loop and is not measured; each iteration expands the same two
// streams.
void run(benchmark::State& state, const std::string& args_src, const std::string& item_src) {
  auto args = syntax::lex(args_src, nullptr);
  auto item = syntax::lex(item_src, nullptr);
  // The return matters as much as the message: going on would dereference a failed result.
  if (!args || !item) {
    state.SkipWithError("lexing failed");
    return;
  }
  for (auto _ : state) {
    // The result is declared inside the loop, so destroying it is part of the time of each
    // iteration.
    syntax::TokenStream out = morvane::instrument(*args, *item);
    benchmark::DoNotOptimize(out);
  }
  // Tokens of the item alone; those of the argument list are left out, here and in the counters of
  // the C ABI benchmarks.
  state.counters["tokens"] = static_cast<double>(item->size());
  // The complexity fit runs against the token count, not the benchmark's range argument. It has an
  // effect only where `Complexity` is requested, as for BM_ExpandLarge.
  state.SetComplexityN(static_cast<int64_t>(item->size()));
}

// With no options and a body of one expression, this shows the cost that hardly depends on the
// size of the function.
void BM_ExpandSmall(benchmark::State& state) { run(state, "", "fn add(a: u32, b: u32) -> u32 { a + b }"); }
// Nine repetitions are run and only their aggregates, such as mean, median and deviation, are
// printed, which makes small differences between builds easier to tell from noise.
BENCHMARK(BM_ExpandSmall)->Repetitions(9)->ReportAggregatesOnly(true);

// The five options go through five different branches of the argument parser, and the field value
// `a + 1` makes it read an expression too. The item returns a `Result` to suit `err`, so it is
// slightly larger than the one in BM_ExpandSmall and the two times differ by more than the
// options.
void BM_ExpandSmallWithOptions(benchmark::State& state) {
  run(state, "level = \"debug\", skip(b), err, ret, fields(k = a + 1)",
      "fn add(a: u32, b: u32) -> Result<u32, E> { Ok(a + b) }");
}
BENCHMARK(BM_ExpandSmallWithOptions)->Repetitions(9)->ReportAggregatesOnly(true);

// A plain `fn` that returns a pinned, boxed future and whose body is a single `Box::pin(async move
// { ... })`: the shape the async-trait macro turns an async method into.
void BM_ExpandAsyncTraitMethod(benchmark::State& state) {
  run(state, "",
      "fn get<'a>(&'a self, k: u32) -> Pin<Box<dyn Future<Output = u32> + Send + 'a>> {"
      " Box::pin(async move { self.map.get(&k).copied().unwrap_or(0) }) }");
}
BENCHMARK(BM_ExpandAsyncTraitMethod)->Repetitions(9)->ReportAggregatesOnly(true);

// The range argument is the number of repeated steps. The source is built before `run` enters its
// loop, so building it is not timed.
void BM_ExpandLarge(benchmark::State& state) { run(state, "err", large_function(state.range(0))); }
// Runs the sizes 4, 16, 64, 256, 1024 and 4096, then fits the times to a straight line. A large
// RMS in the fit's report is the sign that growth is no longer linear.
BENCHMARK(BM_ExpandLarge)->RangeMultiplier(4)->Range(4, 4096)->Complexity(benchmark::oN);

// One call through the C ABI per realistic function; `per_call` is the
// time of one call, `tokens` the average item size.
void run_abi(benchmark::State& state, const std::vector<std::vector<uint8_t>>& inputs, size_t tokens) {
  // A crate file may hold no function with the attribute. Without this check the average below
  // would divide by zero calls.
  if (inputs.empty()) {
    state.SkipWithError("no functions");
    return;
  }
  for (auto _ : state) {
    // One iteration is a pass over all inputs, so the time the library prints is that of the whole
    // set; `per_call` breaks it down.
    for (const std::vector<uint8_t>& in : inputs) {
      // Both are reset for each call, since the entry writes them and the free below takes them
      // back as a pair.
      uint8_t* out = nullptr;
      size_t len = 0;
      int rc = morvane_v1_expand(in.data(), in.size(), &out, &len);
      benchmark::DoNotOptimize(rc);
      benchmark::DoNotOptimize(out);
      // Freed inside the timed loop on purpose: releasing the result belongs to the cost of a
      // call, and skipping it would let memory grow with the iteration count.
      morvane_v1_free(out, len);
    }
  }
  // Held as a double so that the average keeps its fraction: 2,601 tokens over 5 calls give 520.2,
  // not 520.
  double calls = static_cast<double>(inputs.size());
  state.counters["tokens"] = static_cast<double>(tokens) / calls;
  // The rate flag multiplies by the iterations and divides by the elapsed time; the invert flag
  // then turns calls per second into seconds per call. With 5 inputs and 1,000 iterations in 0.5
  // s, that is 5 * 1000 / 0.5 = 10,000 calls per second, shown as 100 microseconds.
  state.counters["per_call"] =
      benchmark::Counter(calls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ExpandRealisticAbi(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> inputs;
  size_t tokens = 0;
  for (const RealisticCase& c : kRealistic) {
    auto args = syntax::lex(c.args, nullptr);
    auto item = syntax::lex(c.item, nullptr);
    // One case that does not lex stops the whole benchmark instead of being left out, so the
    // averages cover the full table whenever they appear.
    if (!args || !item) {
      state.SkipWithError("lexing failed");
      return;
    }
    tokens += item->size();
    // Encoding the input is the caller's side of the ABI. Doing it here, ahead of run_abi, keeps
    // it out of the measured time.
    inputs.push_back(morvane::bridge::encode_input(*args, *item));
  }
  run_abi(state, inputs, tokens);
}
// The unit applies to the iteration time, which covers all five functions; the `per_call` counter
// stays in seconds.
BENCHMARK(BM_ExpandRealisticAbi)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The `#[instrument(...)]` functions of a source file, as C ABI inputs.
void BM_ExpandCrateAbi(benchmark::State& state, const std::string& path) {
  std::optional<std::string> src = corpus::read_file(path);
  // A file that could not be read is lexed as empty text, which may well succeed, so the next test
  // has to look at `src` as well as `lexed`.
  auto lexed = syntax::lex(src ? *src : "", nullptr);
  if (!src || !lexed) {
    state.SkipWithError(("cannot read or lex " + path).c_str());
    return;
  }
  auto file = corpus::parse_file_items(*lexed);
  if (!file) {
    state.SkipWithError(("cannot parse " + path + ": " + file.error().message()).c_str());
    return;
  }
  std::vector<std::vector<uint8_t>> inputs;
  size_t tokens = 0;
  // The loop works through plain pointers to nodes, so `file` has to stay alive and unchanged
  // until it ends.
  for (const syntax::Node* fn : corpus::functions_with_body(*file)) {
    syntax::TokenStream args, item;
    // Functions that do not split into an argument list and an item count neither as calls nor as
    // tokens. If none is left, run_abi reports "no functions".
    if (!corpus::split_instrument_attr(fn->to_tokens(), args, item)) continue;
    tokens += item.size();
    inputs.push_back(morvane::bridge::encode_input(args, item));
  }
  run_abi(state, inputs, tokens);
}

// Registered only where a source file is given.
const bool kCrateRegistered = [] {
  // The lambda runs while the program's static objects are initialised, as the BENCHMARK lines
  // above do, so the benchmark is registered before the library selects what to run.
  const char* path = std::getenv("MORVANE_BENCH_SOURCE");
  // Only an unset variable prevents registration. A path that cannot be read still registers, and
  // the benchmark then reports the error when it runs.
  if (!path) return false;
  // The path is passed as a std::string, so the registered benchmark owns a copy and does not
  // depend on the environment's storage later on.
  benchmark::RegisterBenchmark("BM_ExpandCrateAbi", BM_ExpandCrateAbi, std::string(path))
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(9)
      ->ReportAggregatesOnly(true);
  return true;
}();

}  // namespace
