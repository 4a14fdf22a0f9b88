//! Groups the C++ sources into a few translation units for build.rs.
//!
//! Every .cpp of the core pays for parsing the same headers and for compiling
//! the same inline functions and template instances again; a unit that
//! `#include`s several .cpp files pays for them once. The units are balanced
//! by the measured compile cost of their members (COSTS below) and started
//! largest first, so the slowest unit finishes early. A source that the table
//! does not list joins the lightest unit of its level, so adding a file needs
//! no change here. Each unit source is rewritten only when its member list
//! changes, so an edit to one .cpp rebuilds only the unit that holds it.
//! Included by build.rs; it only looks at its arguments (and OUT_DIR files
//! that it is asked to write).

use std::fs;
use std::io;
use std::path::{Path, PathBuf};

/// Optimisation level of a unit; members of one unit share it.
#[derive(Clone, Copy, Debug, PartialEq, Eq, PartialOrd, Ord)]
pub enum Opt {
    /// Code the macro runs for every expansion, token by token: the
    /// bridge's codec and entry, the parse buffer, tokens, trees and the
    /// template expander.
    O2,
    /// Code an expansion runs about once per signature or per generated
    /// part: the item, path, type, generics and attribute parsers, the
    /// generator (src/expand), and the lexer (templates are lexed once).
    O1,
    /// Code an expansion runs only for a body parsed in full (expressions,
    /// statements; patterns also for parameters, mostly one identifier) or
    /// for the few tokens of the argument list, and errors and literals.
    /// -Og compiles a source in about 40% of the time of -O1 beyond its
    /// headers (syntax/item.cpp alone: -O2 2.30 s, -O1 1.77, -Og 1.13, of
    /// which about 0.65 s headers).
    ///
    /// These three levels against the ones before (the body parser, lexer,
    /// literals, errors and argument list at -O1, the rest at -O2), crate
    /// units linked into bench/expand_bench.cpp, four interleaved runs pinned
    /// to one core, least of each run's nine repetitions, before -> after:
    /// small 10.65-10.93 -> 11.00-11.07 us, small with options 19.28-19.87
    /// -> 20.61-20.95 us, async-trait method 29.62-29.96 -> 31.14-31.44 us,
    /// realistic functions through the C ABI 40.00-42.05 -> 40.96-41.89 us
    /// per call: up to 7% slower small expansions, realistic ones within the
    /// spread of the runs. Everything but the -O2 sources at -Og instead (an
    /// earlier run, before 10.85-11.88, 19.53-21.24, 30.39-31.98,
    /// 40.26-43.16): 13.2-13.5, 25.2-27.4, 36.3-37.1 and 45.5-45.6.
    Og,
}

impl Opt {
    /// The level, for the toolchain's flag.
    pub fn level(self) -> char {
        match self {
            Opt::O2 => '2',
            Opt::O1 => '1',
            Opt::Og => 'g',
        }
    }
}

/// Compile cost of each source in milliseconds, its own part (the whole file
/// alone minus a file holding only its #include lines), and its level.
/// Measured with bench/cxx_unit_times.py (which prints this table; best of
/// two runs on a 15-core machine at a load of about 2; a source whose own
/// part measured 0 counts 1).
pub const COSTS: &[(&str, u32, Opt)] = &[
    ("src/attr/args.cpp", 683, Opt::Og),
    ("src/attr/print.cpp", 1, Opt::Og),
    ("src/attr/values.cpp", 536, Opt::Og),
    ("src/attr/warnings.cpp", 111, Opt::Og),
    ("src/bridge/abi.cpp", 112, Opt::O2),
    ("src/bridge/codec.cpp", 2233, Opt::O2),
    ("src/expand/async_body.cpp", 572, Opt::O1),
    ("src/expand/block.cpp", 836, Opt::O1),
    ("src/expand/function.cpp", 329, Opt::O1),
    ("src/expand/params.cpp", 27, Opt::O1),
    ("src/expand/rewrite.cpp", 231, Opt::O1),
    ("src/expand/span.cpp", 1154, Opt::O1),
    ("src/lib.cpp", 757, Opt::O2),
    ("src/maybe_item_fn.cpp", 505, Opt::O2),
    ("syntax/attr.cpp", 382, Opt::O1),
    ("syntax/error.cpp", 122, Opt::Og),
    ("syntax/expr.cpp", 724, Opt::Og),
    ("syntax/generics.cpp", 791, Opt::O1),
    ("syntax/item.cpp", 1147, Opt::O1),
    ("syntax/lexer.cpp", 761, Opt::O1),
    ("syntax/literal.cpp", 160, Opt::Og),
    ("syntax/parse.cpp", 1115, Opt::O2),
    ("syntax/pat.cpp", 346, Opt::Og),
    ("syntax/path.cpp", 1052, Opt::O1),
    ("syntax/quote.cpp", 1891, Opt::O2),
    ("syntax/stmt.cpp", 252, Opt::Og),
    ("syntax/token.cpp", 436, Opt::O2),
    ("syntax/tree.cpp", 682, Opt::O2),
    ("syntax/type.cpp", 729, Opt::O1),
];

/// Sources compiled as units of their own. With the generator's sources in
/// its unit, GCC 12 stops inlining the token moves into the template
/// expander's loop (bench/expand_bench.cpp: 4-9% slower small expansions).
pub const ALONE: &[&str] = &["syntax/quote.cpp"];

/// Units of about this much measured cost: few enough that headers are
/// parsed only a few times, enough that they run in parallel. With the
/// levels above, bench/cold_build.sh -n 2, one run, 15 cores at a load of
/// about 5 (wall s full / wall s at -j2 / CPU s full, medians): 3600 gives
/// 7 units, 5.53 / 14.87 / 27.00; 4500 gives 6, 6.51 / 13.15 / 26.78; the
/// five units before (other levels, 6300) 7.61 / 13.94 / 27.84. Each unit
/// more parses the headers again, which costs where few run at once.
pub const UNIT_COST: u32 = 4500;

/// The unit cost where a build runs many jobs at once: seven units, whose
/// slowest finishes sooner. bench/cold_build.sh -n 3, 15 cores at a load of
/// 2-3, wall s min / median and CPU s median: at full parallelism 5.36 /
/// 5.84 and 28.12 against 5.90 / 7.12 and 28.52 with UNIT_COST. At -j2
/// these units were slower (min 14.59 against 11.93 s), and smaller ones
/// still (2600, ten units) cost more CPU than they saved: 5.62 s wall and
/// 35.84 s CPU against 6.64 s and 28.02 s.
pub const MANY_JOBS_UNIT_COST: u32 = 3600;

/// The unit cost for a build that runs `jobs` compilers at once (cargo's
/// NUM_JOBS): from eight on, all seven smaller units and the Rust crates
/// around them fit.
pub fn unit_cost(jobs: usize) -> u32 {
    if jobs >= 8 {
        MANY_JOBS_UNIT_COST
    } else {
        UNIT_COST
    }
}

#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Unit {
    /// Stable across added files: taken from its heaviest listed member.
    pub name: String,
    pub opt: Opt,
    /// Source paths relative to the crate root, `/`-separated, sorted.
    pub members: Vec<String>,
    /// Sum of the members' costs (unlisted ones count as the median cost).
    pub cost: u32,
}

/// The units for `sources` (paths under `root`) in a build of `jobs`
/// parallel jobs, costliest first.
pub fn plan(root: &Path, sources: &[PathBuf], jobs: usize) -> Vec<Unit> {
    let rel: Vec<String> = sources
        .iter()
        .map(|s| s.strip_prefix(root).unwrap_or(s).to_string_lossy().replace('\\', "/"))
        .collect();
    plan_with(&rel, COSTS, ALONE, unit_cost(jobs))
}

pub fn plan_with(sources: &[String], costs: &[(&str, u32, Opt)], alone: &[&str], unit_cost: u32) -> Vec<Unit> {
    let known = |s: &str| costs.iter().find(|c| c.0 == s).map(|c| (c.1, c.2));
    let mut listed: Vec<(&String, u32, Opt)> =
        sources.iter().filter_map(|s| known(s).map(|(c, o)| (s, c, o))).collect();
    let mut units: Vec<Unit> = Vec::new();
    listed.retain(|&(src, cost, opt)| {
        if !alone.contains(&src.as_str()) {
            return true;
        }
        units.push(Unit { name: unit_name(src), opt, members: vec![src.clone()], cost });
        false
    });
    let mut unlisted: Vec<&String> = sources.iter().filter(|s| known(s).is_none()).collect();
    unlisted.sort();
    let mut median: Vec<u32> = costs.iter().map(|c| c.1).collect();
    median.sort_unstable();
    let default_cost = median.get(median.len() / 2).copied().unwrap_or(1).max(1);
    // Heaviest first, each to the lightest unit so far (ties: earlier unit).
    listed.sort_by(|a, b| b.1.cmp(&a.1).then(a.0.cmp(b.0)));

    let solo = units.len();
    for opt in [Opt::O2, Opt::O1, Opt::Og] {
        let total: u64 = listed.iter().filter(|l| l.2 == opt).map(|l| u64::from(l.1)).sum();
        let per_unit = u64::from(unit_cost.max(1));
        let n = total.saturating_add(per_unit - 1) / per_unit;
        let first = units.len();
        for _ in 0..n {
            units.push(Unit { name: String::new(), opt, members: Vec::new(), cost: 0 });
        }
        for (src, cost, _) in listed.iter().filter(|l| l.2 == opt) {
            let u = lightest(&units[first..]) + first;
            if units[u].name.is_empty() {
                units[u].name = unit_name(src);
            }
            units[u].members.push((*src).clone());
            units[u].cost += cost;
        }
    }
    units.retain(|u| !u.members.is_empty());
    for src in unlisted {
        // New files are compiled for speed until they are measured.
        let grouped = units.iter().enumerate().skip(solo).filter(|(_, u)| u.opt == Opt::O2);
        let u = match grouped.min_by_key(|(i, u)| (u.cost, *i)) {
            Some((i, _)) => i,
            None => {
                units.push(Unit { name: unit_name(src), opt: Opt::O2, members: Vec::new(), cost: 0 });
                units.len() - 1
            }
        };
        units[u].members.push(src.clone());
        units[u].cost += default_cost;
    }
    for u in &mut units {
        u.members.sort();
    }
    units.sort_by(|a, b| b.cost.cmp(&a.cost).then(a.name.cmp(&b.name)));
    units
}

impl Unit {
    /// The members' paths under `root`.
    pub fn paths(&self, root: &Path) -> Vec<PathBuf> {
        self.members.iter().map(|m| root.join(m)).collect()
    }
}

/// The order in which the units' objects go into the archive: highest
/// optimisation level first, in plan order within a level. An inline
/// function or template instance that several units compile is linked from
/// the first object that defines it, so the copy the whole library calls is
/// the most optimised one.
pub fn link_order(units: &[Unit]) -> Vec<usize> {
    let mut order: Vec<usize> = (0..units.len()).collect();
    order.sort_by_key(|&i| units[i].opt);
    order
}

fn lightest(units: &[Unit]) -> usize {
    let mut best = 0;
    for (i, u) in units.iter().enumerate() {
        if u.cost < units[best].cost {
            best = i;
        }
    }
    best
}

fn unit_name(src: &str) -> String {
    let stem = src.strip_suffix(".cpp").unwrap_or(src);
    let mut name = String::from("unit_");
    name.extend(stem.chars().map(|c| if c.is_ascii_alphanumeric() { c } else { '_' }));
    name
}

/// The text of a unit's source: one #include per member, found through the
/// crate root on the include path.
pub fn unit_text(unit: &Unit) -> String {
    let mut s = String::from("// Generated by build.rs: one translation unit of several sources.\n");
    for m in &unit.members {
        s.push_str(&format!("#include \"{m}\"\n"));
    }
    s
}

/// Writes the unit's source into `dir` unless it already holds that text
/// (an unchanged file keeps its time, so its object stays up to date).
pub fn write_unit(dir: &Path, unit: &Unit) -> io::Result<PathBuf> {
    let path = dir.join(format!("{}.cpp", unit.name));
    let text = unit_text(unit);
    if fs::read_to_string(&path).ok().as_deref() != Some(text.as_str()) {
        fs::write(&path, text)?;
    }
    Ok(path)
}

/// Writes every unit's source into `dir` (`write_unit`) and removes the
/// sources of units that are no longer planned; returns the paths in the
/// order of `units`.
pub fn write_units(dir: &Path, units: &[Unit]) -> io::Result<Vec<PathBuf>> {
    let paths = units.iter().map(|u| write_unit(dir, u)).collect::<io::Result<Vec<_>>>()?;
    for e in fs::read_dir(dir)?.flatten() {
        let p = e.path();
        if p.extension().is_some_and(|x| x == "cpp") && !paths.contains(&p) {
            fs::remove_file(&p)?;
        }
    }
    Ok(paths)
}
