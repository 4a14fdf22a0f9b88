// Functions built by declarative macros: their fragments reach the attribute
// wrapped in invisible groups, and every form compiles cleanly.
use morvane_instrument::instrument;

// The whole argument list as one expression fragment.
macro_rules! whole {
    ($a:expr) => {
        #[instrument($a)]
        pub fn whole() {}
    };
}
whole!(level = 3);

// One argument that ends with a list, as one expression fragment.
macro_rules! listed {
    ($a:expr) => {
        #[instrument($a)]
        pub fn listed(x: u8) -> u8 {
            x
        }
    };
}
listed!(skip(x));

pub struct Wrap<const N: i32>;

macro_rules! parts {
    ($v:vis, $t:ty, $p:pat, $e:expr, $l:lifetime, $lit:literal, $path:path, $b:block) => {
        #[instrument(skip(_y))]
        $v fn parts<$l>($p: ($t, u8), _y: &$l $t) -> $t
        where
            $t: Copy,
        {
            let _: Wrap<$lit> = Wrap;
            let v = $e * 2;
            $l: loop {
                break $l;
            }
            let _ = $path;
            match v {
                $lit..=0 => v,
                _ => $b,
            }
        }
    };
}
parts!(pub, i32, (_x, _), 1 + 2, 'a, -5, i32::MAX, { 7 });

macro_rules! body {
    ($v:vis, $x:ident, $b:block) => {
        #[instrument]
        $v fn block_body($x: u8) -> u8 $b
    };
}
body!(, x, { x + 1 });

pub fn call_block_body() -> u8 {
    block_body(1)
}

macro_rules! stmts {
    ($x:ident, $s:stmt, $i:item) => {
        #[instrument(ret)]
        pub fn statements() -> u8 {
            $s;
            $i
            inner($x)
        }
    };
}
stmts!(x, let x = 1, fn inner(x: u8) -> u8 { x });

// A `$vis` that matched nothing, in front of the arguments: an empty group that
// holds no argument and is no unrecognised input.
macro_rules! empty_first {
    ($v:vis, $name:ident) => {
        #[instrument($v level = "debug")]
        pub fn $name() {}
    };
}
empty_first!(, empty_first);
