'a 'a' '\n' 'r#a b'x' br#"x"# c"x" cr"y" r#type r##"a"#b"## "s\
  t"suf 1e-3f64 2f32 0b1010_u8 0o17
