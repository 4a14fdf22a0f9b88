fn main() { let x: Vec<u8> = vec![1, 2.5, 0x1f_u8]; x.0.1; 1..2; 1.foo(); }
