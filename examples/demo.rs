//! A few instrumented functions, run once each; every span and event they produce is
//! recorded by the repository's recording runtime and printed afterwards.
//!
//! Run with `cargo run --example demo`.

use morvane_instrument::instrument;
use std::fmt;

#[derive(Debug)]
struct Order {
    id: u32,
    items: Vec<&'static str>,
}

#[derive(Debug)]
struct OutOfStock(&'static str);

impl fmt::Display for OutOfStock {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "{} is out of stock", self.0)
    }
}

// A plain function: its parameters become the span's fields.
#[instrument(fields(count = order.items.len()))]
fn validate(order: &Order, strict: bool) -> bool {
    !strict || !order.items.is_empty()
}

// `ret` records the returned value; `err` records the error of an `Err`.
#[instrument(level = "debug", ret, err)]
fn reserve(item: &'static str) -> Result<u32, OutOfStock> {
    if item == "kettle" {
        Err(OutOfStock(item))
    } else {
        Ok(item.len() as u32)
    }
}

// An async function: the span is entered every time the future is polled.
#[instrument(skip(order), fields(order.id = order.id), ret)]
async fn fulfil(order: Order) -> u32 {
    let mut total = 0;
    for item in &order.items {
        morvane::yield_now().await;
        total += reserve(item).unwrap_or(0);
    }
    total
}

// A method that builds its future in a boxed async block, as trait-method desugarings do.
struct Warehouse {
    name: &'static str,
}

impl fmt::Debug for Warehouse {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(self.name)
    }
}

type BoxFuture<'a, T> = std::pin::Pin<Box<dyn std::future::Future<Output = T> + 'a>>;

impl Warehouse {
    #[instrument(name = "warehouse.restock", target = "demo::stock", err(Debug))]
    fn restock(&self, item: &'static str, amount: u32) -> BoxFuture<'_, Result<u32, OutOfStock>> {
        Box::pin(async move {
            if amount == 0 {
                Err(OutOfStock(item))
            } else {
                Ok(amount)
            }
        })
    }
}

fn main() {
    let order = Order { id: 7, items: vec!["tea", "kettle", "cups"] };
    validate(&order, true);
    let total = morvane::block_on(fulfil(order));

    let warehouse = Warehouse { name: "north" };
    let restocked = morvane::block_on(warehouse.restock("kettle", 0));

    println!("fulfilled {} units; restock: {:?}\n", total, restocked.map_err(|e| e.to_string()));
    print!("{}", morvane::take().pretty());
}
