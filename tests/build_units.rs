//! The build script's grouping of the C++ sources into translation units.

// build.rs uses all of it; these tests not quite all.
#[allow(dead_code)]
#[path = "../build_units.rs"]
mod units;

use std::fs;
use std::path::{Path, PathBuf};
use units::{
    link_order, plan, plan_with, unit_text, write_unit, write_units, Opt, Unit, ALONE, COSTS, UNIT_COST,
};

fn names(v: &[&str]) -> Vec<String> {
    v.iter().map(|s| s.to_string()).collect()
}

fn members(units: &[Unit]) -> Vec<String> {
    let mut all: Vec<String> = units.iter().flat_map(|u| u.members.clone()).collect();
    all.sort();
    all
}

#[test]
fn every_source_lands_in_one_unit_of_its_level_and_units_are_balanced() {
    let costs: &[(&str, u32, Opt)] = &[
        ("a.cpp", 900, Opt::O2),
        ("b.cpp", 800, Opt::O2),
        ("c.cpp", 500, Opt::O2),
        ("d.cpp", 400, Opt::O2),
        ("e.cpp", 300, Opt::O2),
        ("f.cpp", 100, Opt::O2),
        ("g.cpp", 700, Opt::O1),
        ("h.cpp", 200, Opt::O1),
        ("i.cpp", 300, Opt::Og),
        ("q.cpp", 200, Opt::O2),
    ];
    let sources =
        names(&["h.cpp", "g.cpp", "f.cpp", "e.cpp", "d.cpp", "c.cpp", "q.cpp", "b.cpp", "a.cpp", "new.cpp", "i.cpp"]);
    let units = plan_with(&sources, costs, &["q.cpp"], 1000);
    let mut want = sources.clone();
    want.sort();
    assert_eq!(members(&units), want);
    // q.cpp on its own; 3000 of -O2 in three units, each source to the
    // lightest so far, heaviest first; 900 of -O1 in one, 300 of -Og in one.
    // The new file goes to the lightest -O2 unit that is not one source's
    // own, counted at the median cost (400). Largest unit first, each named by its heaviest member.
    let got: Vec<(&str, Opt, Vec<String>, u32)> =
        units.iter().map(|u| (u.name.as_str(), u.opt, u.members.clone(), u.cost)).collect();
    assert_eq!(
        got,
        [
            ("unit_c", Opt::O2, names(&["c.cpp", "d.cpp", "new.cpp"]), 1300),
            ("unit_b", Opt::O2, names(&["b.cpp", "e.cpp"]), 1100),
            ("unit_a", Opt::O2, names(&["a.cpp", "f.cpp"]), 1000),
            ("unit_g", Opt::O1, names(&["g.cpp", "h.cpp"]), 900),
            ("unit_i", Opt::Og, names(&["i.cpp"]), 300),
            ("unit_q", Opt::O2, names(&["q.cpp"]), 200),
        ]
    );
    // Archived by level, -O2 first, in plan order within a level.
    assert_eq!(link_order(&units), [0, 1, 2, 5, 3, 4]);
}

#[test]
fn no_table_gives_one_unit_and_the_order_of_sources_does_not_matter() {
    let one = plan_with(&names(&["x/b.cpp", "x/a.cpp"]), &[], &[], UNIT_COST);
    assert_eq!(one.len(), 1);
    assert_eq!(one[0].members, names(&["x/a.cpp", "x/b.cpp"]));
    assert_eq!(one[0].opt, Opt::O2);

    let mut sources: Vec<String> = COSTS.iter().map(|c| c.0.to_string()).collect();
    let forward = plan_with(&sources, COSTS, ALONE, UNIT_COST);
    sources.reverse();
    assert_eq!(plan_with(&sources, COSTS, ALONE, UNIT_COST), forward);
}

#[test]
fn the_cost_table_names_sources_of_the_tree_once_each() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    for (i, (src, cost, _)) in COSTS.iter().enumerate() {
        assert!(root.join(src).is_file(), "{src} is in the cost table but not in the tree");
        assert!(*cost > 0, "{src}");
        assert!(COSTS[..i].iter().all(|c| c.0 != *src), "{src} is listed twice");
    }
    assert!(ALONE.iter().all(|a| COSTS.iter().any(|c| c.0 == *a)), "{ALONE:?}");
    // The crate's own plan: several units, every level that the table uses.
    let sources: Vec<PathBuf> = COSTS.iter().map(|c| root.join(c.0)).collect();
    let units = plan(root, &sources, 2);
    assert!(units.len() > 1 && units.len() < COSTS.len(), "{units:?}");
    assert_eq!(members(&units).len(), COSTS.len());
    assert!(units.iter().flat_map(|u| u.paths(root)).all(|p| p.is_file()));
}

#[test]
fn many_parallel_jobs_get_more_and_smaller_units_of_the_same_sources() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let sources: Vec<PathBuf> = COSTS.iter().map(|c| root.join(c.0)).collect();
    let heaviest = |units: &[Unit]| units.iter().map(|u| u.cost).max().unwrap_or(0);
    let few = plan(root, &sources, 1);
    // Up to seven jobs, the plan tuned for few at a time.
    for jobs in [2, 4, 7] {
        assert_eq!(plan(root, &sources, jobs), few, "{jobs} jobs");
    }
    for jobs in [8, 15, 64] {
        let many = plan(root, &sources, jobs);
        assert!(many.len() > few.len(), "{jobs} jobs: {many:?}");
        assert!(heaviest(&many) < heaviest(&few), "{jobs} jobs: {many:?}");
        assert_eq!(members(&many), members(&few));
        // Each unit still shares one level.
        for u in &many {
            assert!(u.members.iter().all(|m| COSTS.iter().any(|c| c.0 == m && c.2 == u.opt)), "{u:?}");
        }
    }
}

#[test]
fn a_unit_source_is_rewritten_only_when_its_members_change_and_old_units_go() {
    let dir = std::env::temp_dir().join(format!("morvane-units-{}", std::process::id()));
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(&dir).unwrap();
    let mut unit = Unit { name: "unit_a".into(), opt: Opt::O2, members: names(&["syntax/a.cpp", "src/b c.cpp"]), cost: 1 };
    let text = unit_text(&unit);
    assert!(text.contains("#include \"syntax/a.cpp\"\n#include \"src/b c.cpp\"\n"), "{text}");

    let path = write_unit(&dir, &unit).unwrap();
    assert_eq!(path, dir.join("unit_a.cpp"));
    assert_eq!(fs::read_to_string(&path).unwrap(), text);
    // The file's time shows whether it was written again.
    let mtime = || fs::metadata(&path).unwrap().modified().unwrap();
    let t = mtime();
    std::thread::sleep(std::time::Duration::from_millis(50));
    write_unit(&dir, &unit).unwrap();
    assert_eq!(mtime(), t);
    unit.members.push("src/c.cpp".into());
    write_unit(&dir, &unit).unwrap();
    assert_ne!(mtime(), t);
    assert_eq!(fs::read_to_string(&path).unwrap(), unit_text(&unit));

    let other = Unit { name: "unit_b".into(), opt: Opt::O1, members: names(&["src/b c.cpp"]), cost: 1 };
    fs::write(dir.join("notes.txt"), "kept").unwrap();
    assert_eq!(write_units(&dir, &[other]).unwrap(), [dir.join("unit_b.cpp")]);
    let mut left: Vec<String> =
        fs::read_dir(&dir).unwrap().map(|e| e.unwrap().file_name().to_string_lossy().into_owned()).collect();
    left.sort();
    assert_eq!(left, ["notes.txt", "unit_b.cpp"]);
    let _ = fs::remove_dir_all(&dir);
}
