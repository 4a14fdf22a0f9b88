#!/usr/bin/env python3
"""Generated benchmark crates: N functions with realistic bodies (about 520
tokens each, nested groups: match, loops, closures, method chains, struct
literals, macro calls), in four shapes taken in turn (plain, err + ret,
async with options, method).

As a script it writes two crates, one with #[instrument] on every function
and one without, for timing whole compilations (bench/compile_crate.sh):

    gen_crate.py OUT_DIR [N]

bench/expand_crate.py imports it for its variants.
"""
import os
import re
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PRELUDE = '''#![allow(dead_code, unused_imports, unused_variables, unused_mut, clippy::all)]
use std::collections::HashMap;
#[derive(Debug)] pub struct E(pub u32);
impl std::fmt::Display for E { fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result { write!(f, "e{}", self.0) } }
#[derive(Debug, Clone, Copy, PartialEq, Default)]
pub enum State { #[default] New, Paid(u32), Shipped { days: u16 }, Cancelled }
#[derive(Debug, Clone, Default)]
pub struct Order { pub id: u64, pub qty: u32, pub price: f64, pub tags: Vec<String>, pub state: State }
#[derive(Debug, Default)]
pub struct Summary { pub count: usize, pub total: f64, pub names: Vec<String>, pub flags: u32 }
'''

# The four shapes: (attribute arguments, item). `{i}` is the function's
# number; braces of the Rust code are doubled.
SHAPES = [
    ('', '''pub fn process_{i}(orders: &[Order], limit: usize, label: &str) -> Summary {{
    let mut total = 0.0f64;
    let mut names = Vec::with_capacity(limit);
    for (idx, o) in orders.iter().enumerate().take(limit) {{
        let weight = match o.state {{
            State::New => 1.0,
            State::Paid(n) if n > {m7} => n as f64 * 0.5,
            State::Paid(_) => 0.25,
            State::Shipped {{ days }} => f64::from(days) / 10.0,
            State::Cancelled => continue,
        }};
        total += o.price * f64::from(o.qty) * weight;
        if o.tags.iter().any(|t| t.starts_with(label)) {{
            names.push(format!("{{}}-{{}}-{{}}", label, idx, o.id));
        }}
    }}
    let flags = orders
        .iter()
        .filter(|o| matches!(o.state, State::Paid(_)))
        .map(|o| o.qty)
        .fold(0u32, |acc, q| acc.wrapping_mul(31).wrapping_add(q));
    let mut seen: HashMap<u64, usize> = HashMap::new();
    for o in orders {{
        *seen.entry(o.id % {m13}).or_insert(0) += 1;
    }}
    let mut i = 0usize;
    while i < names.len() {{
        if names[i].len() > 40 {{
            names[i].truncate(40);
        }}
        i += 1;
    }}
    let label_len = label.chars().filter(|c| c.is_alphanumeric()).count();
    let groups: Vec<(u64, Vec<String>)> = seen
        .keys()
        .map(|k| (*k, names.iter().filter(|n| n.ends_with(&k.to_string())).cloned().collect()))
        .collect();
    let best = seen.iter().max_by_key(|(_, n)| **n).map(|(k, _)| *k).unwrap_or_default();
    assert!(total >= 0.0, "negative total {{}} in {{}}", total, label);
    Summary {{ count: names.len() + seen.len(), total: total + best as f64 + groups.len() as f64, names, flags: flags ^ {i} ^ label_len as u32 }}
}}'''),
    ('err, ret', '''pub fn parse_{i}(input: &str, base: u32, strict: bool) -> Result<Vec<Order>, E> {{
    let mut out = Vec::new();
    for (line_no, line) in input.lines().enumerate() {{
        let line = line.trim();
        if line.is_empty() || line.starts_with('#') {{
            continue;
        }}
        let parts: Vec<&str> = line.split(',').map(|p| p.trim()).collect();
        let id = match parts.first().and_then(|p| p.parse::<u64>().ok()) {{
            Some(id) => id + u64::from(base),
            None if strict => return Err(E(line_no as u32)),
            None => continue,
        }};
        let qty = parts.get(1).and_then(|p| p.parse().ok()).unwrap_or({m7}u32);
        let price = parts.get(2).map(|p| p.parse::<f64>().unwrap_or(0.0)).unwrap_or(1.5);
        let state = match parts.get(3).copied() {{
            Some("paid") => State::Paid(qty),
            Some("shipped") => State::Shipped {{ days: (qty % 30) as u16 }},
            Some("cancelled") => State::Cancelled,
            Some(other) if strict => return Err(E(other.len() as u32)),
            _ => State::New,
        }};
        let tags = parts[4.min(parts.len())..].iter().map(|t| t.to_string()).collect::<Vec<_>>();
        out.push(Order {{ id, qty, price: price * {m13}.0, tags, state }});
    }}
    let mut k = 0;
    loop {{
        if k >= out.len() {{
            break;
        }}
        if out[k].qty == 0 {{
            out.swap_remove(k);
        }} else {{
            k += 1;
        }}
    }}
    out.sort_by(|a, b| a.id.cmp(&b.id).then_with(|| b.qty.cmp(&a.qty)));
    if out.is_empty() && strict {{
        Err(E({i}))
    }} else {{
        Ok(out)
    }}
}}'''),
    ('level = "debug", skip(orders), fields(n = orders.len() * 2)',
     '''pub async fn settle_{i}(orders: Vec<Order>, rate: f64, region: String) -> Summary {{
    let mut by_state: HashMap<&'static str, Vec<&Order>> = HashMap::new();
    for o in orders.iter() {{
        let key = match &o.state {{
            State::New => "new",
            State::Paid(n) if *n > {m7} => "paid-large",
            State::Paid(_) => "paid",
            State::Shipped {{ days }} if *days > 3 => "late",
            State::Shipped {{ .. }} => "shipped",
            State::Cancelled => "cancelled",
        }};
        by_state.entry(key).or_default().push(o);
    }}
    let total: f64 = by_state
        .iter()
        .filter(|(k, _)| !k.starts_with("cancel"))
        .flat_map(|(_, v)| v.iter())
        .map(|o| o.price * f64::from(o.qty) * rate)
        .sum();
    let mut names: Vec<String> = by_state.keys().map(|k| format!("{{}}:{{}}", region, k)).collect();
    names.sort();
    let flags = async {{
        let mut f = 0u32;
        for (i, o) in orders.iter().enumerate() {{
            if o.tags.len() > i % {m13} {{
                f |= 1 << (i % 32);
            }}
        }}
        f
    }}
    .await;
    let mut pending: Vec<(u64, f64)> = orders.iter().map(|o| (o.id, o.price)).collect();
    pending.sort_by(|a, b| b.1.partial_cmp(&a.1).unwrap_or(std::cmp::Ordering::Equal));
    if let Some((id, price)) = pending.first() {{
        names.push(format!("top:{{}}:{{:.1}}", id, price));
    }}
    let extra = names.iter().filter(|n| n.contains(&region)).count();
    debug_assert!(extra <= names.len());
    let adjust = |x: f64| -> f64 {{ if x > 1000.0 {{ x * 0.9 }} else {{ x + {i}.0 }} }};
    Summary {{ count: orders.len() + extra, total: adjust(total), names, flags }}
}}'''),
    ('', '''pub fn checkout(&mut self, budget: f64, code: Option<&str>) -> Option<Summary> {{
    let discount = match code {{
        Some(c) if c.len() == {m7} => self.discount * 2.0,
        Some(c) if c.starts_with("VIP") => self.discount + 0.1,
        Some(_) => self.discount,
        None => 0.0,
    }};
    self.items.retain(|o| o.state != State::Cancelled);
    let mut spent = 0.0;
    let mut names = Vec::new();
    let mut flags = 0u32;
    for o in self.items.iter_mut() {{
        let cost = o.price * f64::from(o.qty) * (1.0 - discount);
        if spent + cost > budget {{
            o.state = State::New;
            continue;
        }}
        spent += cost;
        o.state = State::Paid(o.qty);
        flags = flags.rotate_left(3) ^ (o.id as u32);
        names.push(o.tags.iter().take(2).cloned().collect::<Vec<_>>().join("/"));
    }}
    let mut by_id: HashMap<u64, f64> = HashMap::new();
    for o in &self.items {{
        *by_id.entry(o.id % {m13}).or_insert(0.0) += o.price * f64::from(o.qty);
    }}
    let top = by_id.values().cloned().fold(0.0f64, f64::max);
    let waiting = self.items.iter().filter(|o| matches!(o.state, State::New)).count();
    let mut rounds = 0;
    while spent > budget * 0.{m13}9 && rounds < 8 {{
        spent *= 0.95;
        rounds += 1;
    }}
    let tags: Vec<&str> = self.items.iter().flat_map(|o| o.tags.iter()).map(|t| t.as_str()).collect();
    if tags.len() > {m7} {{
        names.push(tags[..{m7}].join(","));
    }}
    if names.is_empty() {{
        return None;
    }}
    let summary = Summary {{ count: names.len() + waiting, total: spent + top, names, flags: flags | {i} }};
    println!("cart {{}}: {{}} items, {{:.2}} spent", {i}, summary.count, summary.total);
    Some(summary)
}}'''),
]

# Items around the function of the same index in SHAPES; {fn} stands for it.
WRAPPERS = ['{fn}', '{fn}', '{fn}', '''#[derive(Debug)]
pub struct Cart{i} { pub items: Vec<Order>, pub discount: f64 }
impl Cart{i} {
{fn}
}''']


def functions(n, attr=None, each=None):
    """The items of N functions. attr(args) is the text put before each
    function (e.g. `#[instrument(args)] `, or '' for none); or each(args, fn)
    gives the text that stands for the function."""
    out = []
    for i in range(n):
        args, src = SHAPES[i % len(SHAPES)]
        fn = src.format(i=i, m7=i % 7 + 1, m13=i % 13 + 1)
        fn = each(args, fn) if each else attr(args) + fn
        out.append(WRAPPERS[i % len(WRAPPERS)].replace('{i}', str(i)).replace('{fn}', fn))
    return out


def attribute(name):
    """`#[name]` or `#[name(args)]` before an item."""
    return lambda a: f'#[{name}({a})] ' if a else f'#[{name}] '


def crate_source(items, use_line):
    return PRELUDE + (use_line + '\n' if use_line else '') + '\n'.join(items) + '\n'


def count_tokens(src):
    """Token records of Rust text as the macro receives them: each leaf token,
    and each group's two delimiters (a rough lexer, for reporting)."""
    pat = re.compile(r'''\s+|//[^\n]*|"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])'|'[A-Za-z_]\w*|[A-Za-z_]\w*|\d[\w.]*|.''')
    n = 0
    for m in pat.finditer(src):
        t = m.group(0)
        if not t.isspace() and not t.startswith('//'):
            n += 1
    return n


def write_crate(path, name, deps, source, profile=''):
    os.makedirs(os.path.join(path, 'src'), exist_ok=True)
    dep_lines = ''.join(f'{k} = {{ path = "{v}" }}\n' for k, v in deps.items())
    manifest = f'''[package]
name = "{name}"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
{dep_lines}
{profile}
[workspace]
'''
    mpath = os.path.join(path, 'Cargo.toml')
    # Rewritten only when changed, so that cargo keeps its fingerprints.
    for p, text in ((mpath, manifest), (os.path.join(path, 'src', 'lib.rs'), source)):
        old = open(p).read() if os.path.exists(p) else None
        if old != text:
            with open(p, 'w') as f:
                f.write(text)


def main():
    # An option in place of OUT_DIR would be taken for a directory name.
    if len(sys.argv) not in (2, 3) or sys.argv[1].startswith('-'):
        sys.exit('usage: gen_crate.py OUT_DIR [N]')
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    deps = {'morvane-instrument': REPO, 'morvane': f'{REPO}/tests/support/morvane'}
    use = 'use morvane_instrument::instrument;'
    write_crate(os.path.join(out, 'with_attr'), 'with_attr', deps,
                crate_source(functions(n, attribute('instrument')), use))
    write_crate(os.path.join(out, 'without_attr'), 'without_attr', deps,
                crate_source(functions(n, lambda a: ''), use))


if __name__ == '__main__':
    main()
