// Types, generics, bounds and where clauses: structure, round trip, errors.
#include <string>
#include <vector>

#include "tests/cpp/big_stack.hpp"
#include "tests/cpp/syntax_case_util.hpp"

namespace syntax {
namespace {

using cases::Case;
using cases::run_case;
using cases::run_table;

// Several forms share a beginning and are told apart by what follows. `Item<'a> = ...` is a
// binding while `B<C>::D` is a type, though both open with a name and its arguments. `(u8)` is a
// TypeParen and `(u8,)` a TypeTuple. A bare `N` among generic arguments is read as a TypePath,
// since syntax cannot show that it names a constant; `{N}` is an expression.
TEST(TypeParse, Forms) {
  // The last row is kept out of the run by `std::end(kCases) - 1`, so a new row has to go above
  // it; one added at the end would take its place outside the run.
  static const Case kCases[] = {
      {"u8", "TypePath(Path(PathSegment(u8)))"},
      // `>>` is two tokens, each closing one argument list.
      {"Vec<Vec<u8>>",
       "TypePath(Path(PathSegment(Vec GenericArgs(< TypePath(Path(PathSegment(Vec GenericArgs(< "
       "TypePath(Path(PathSegment(u8))) >)))) >))))"},
      {"&'a mut [u8; 4]",
       "TypeReference(& Lifetime(' a) mut TypeArray([ TypePath(Path(PathSegment(u8))) ; ExprLit(4) ]))"},
      {"&&T", "TypeReference(& TypeReference(& TypePath(Path(PathSegment(T)))))"},
      {"[u8]", "TypeSlice([ TypePath(Path(PathSegment(u8))) ])"},
      {"*const *mut T", "TypePtr(* const TypePtr(* mut TypePath(Path(PathSegment(T)))))"},
      {"(u8,)", "TypeTuple(( TypePath(Path(PathSegment(u8))) , ))"},
      {"(u8)", "TypeParen(( TypePath(Path(PathSegment(u8))) ))"},
      {"()", "TypeTuple(( ))"},
      {"!", "TypeNever(!)"},
      {"_", "TypeInfer(_)"},
      {"m!(a b)", "TypeMacro(Path(PathSegment(m)) ! ( Verbatim(a b) ))"},
      {"<T as Iterator>::Item",
       "TypePath(Path(QSelf(< TypePath(Path(PathSegment(T))) as Path(PathSegment(Iterator)) > : :) "
       "PathSegment(Item)))"},
      {"<<A as B>::C as D>::E",
       "TypePath(Path(QSelf(< TypePath(Path(QSelf(< TypePath(Path(PathSegment(A))) as Path(PathSegment(B)) > : "
       ":) PathSegment(C))) as Path(PathSegment(D)) > : :) PathSegment(E)))"},
      {"::std::x::<T>",
       "TypePath(Path(: : PathSegment(std) : : PathSegment(x : : GenericArgs(< TypePath(Path(PathSegment(T))) "
       ">))))"},
      {"T::Assoc<'a, u8>",
       "TypePath(Path(PathSegment(T) : : PathSegment(Assoc GenericArgs(< Lifetime(' a) , "
       "TypePath(Path(PathSegment(u8))) >))))"},
      {"T<'_, 'static>", "TypePath(Path(PathSegment(T GenericArgs(< Lifetime(' _) , Lifetime(' static) >))))"},
      // Bindings, constraints and const arguments beside types.
      {"HashMap<K, S = RandomState>",
       "TypePath(Path(PathSegment(HashMap GenericArgs(< TypePath(Path(PathSegment(K))) , AssocBinding(S = "
       "TypePath(Path(PathSegment(RandomState)))) >))))"},
      {"Iterator<Item: Debug>",
       "TypePath(Path(PathSegment(Iterator GenericArgs(< AssocBinding(Item : "
       "Bounds(TraitBound(Path(PathSegment(Debug))))) >))))"},
      {"Lend<Item<'a> = &'a u8>",
       "TypePath(Path(PathSegment(Lend GenericArgs(< AssocBinding(Item GenericArgs(< Lifetime(' a) >) = "
       "TypeReference(& Lifetime(' a) TypePath(Path(PathSegment(u8))))) >))))"},
      {"Foo<-1, 3, {N}, true, N>",
       "TypePath(Path(PathSegment(Foo GenericArgs(< ExprUnary(- ExprLit(1)) , ExprLit(3) , "
       "ExprBlock(Block({ StmtExpr(ExprPath(Path(PathSegment(N)))) })) , ExprLit(true) , "
       "TypePath(Path(PathSegment(N))) >))))"},
      // A first argument with its own arguments that is a type after all.
      {"A<B<C>::D>",
       "TypePath(Path(PathSegment(A GenericArgs(< TypePath(Path(PathSegment(B GenericArgs(< "
       "TypePath(Path(PathSegment(C))) >)) : : PathSegment(D))) >))))"},
      // The return type of `Fn` sugar takes no `+`: `+ Send` is the impl's.
      {"impl Fn(u8) -> u16 + Send",
       "TypeImplTrait(impl Bounds(TraitBound(Path(PathSegment(Fn ParenArgs(( TypePath(Path(PathSegment(u8))) ) "
       "ReturnType(- > TypePath(Path(PathSegment(u16)))))))) + TraitBound(Path(PathSegment(Send)))))"},
      {"dyn for<'a> Fn(&'a u8) + 'static",
       "TypeTraitObject(dyn Bounds(TraitBound(ForLifetimes(for < LifetimeParam(Lifetime(' a)) >) "
       "Path(PathSegment(Fn ParenArgs(( TypeReference(& Lifetime(' a) TypePath(Path(PathSegment(u8)))) ))))) + "
       "Lifetime(' static)))"},
      {"dyn ::a::Tr", "TypeTraitObject(dyn Bounds(TraitBound(Path(: : PathSegment(a) : : PathSegment(Tr)))))"},
      {"impl use<'a, T> + Sized",
       "TypeImplTrait(impl Bounds(UseBound(use < Lifetime(' a) , T >) + TraitBound(Path(PathSegment(Sized)))))"},
      {"Tr + Send",
       "TypeTraitObject(Bounds(TraitBound(Path(PathSegment(Tr))) + TraitBound(Path(PathSegment(Send)))))"},
      {"fn(u8, x: u16, ...) -> !",
       "TypeFn(fn ( BareFnArg(TypePath(Path(PathSegment(u8)))) , BareFnArg(x : TypePath(Path(PathSegment(u16)))) "
       ", BareVariadic(. . .) ) ReturnType(- > TypeNever(!)))"},
      {"unsafe extern \"C\" fn(_: u8, #[a] x: u8)",
       "TypeFn(unsafe Abi(extern \"C\") fn ( BareFnArg(_ : TypePath(Path(PathSegment(u8)))) , "
       "BareFnArg(Attribute(# [ Path(PathSegment(a)) Verbatim() ]) x : TypePath(Path(PathSegment(u8)))) ))"},
      {"for<'a> fn(&'a u8)",
       "TypeFn(ForLifetimes(for < LifetimeParam(Lifetime(' a)) >) fn ( BareFnArg(TypeReference(& Lifetime(' a) "
       "TypePath(Path(PathSegment(u8))))) ))"},
      // Invisible groups: a type fragment is a TypeGroup even around one token.
      {"Vec<\u27e6u8\u27e7>",
       "TypePath(Path(PathSegment(Vec GenericArgs(< TypeGroup(\u27e6 TypePath(Path(PathSegment(u8))) \u27e7) >))))"},
      {"\u27e6(u8, u16)\u27e7",
       "TypeGroup(\u27e6 TypeTuple(( TypePath(Path(PathSegment(u8))) , TypePath(Path(PathSegment(u16))) )) "
       "\u27e7)"},
      {"&\u27e6'a\u27e7 u8", "TypeReference(& Lifetime(\u27e6 ' a \u27e7) TypePath(Path(PathSegment(u8))))"},
      {"\u27e6a::b\u27e7::C<u8>",
       "TypeGroup(\u27e6 TypePath(Path(PathSegment(a) : : PathSegment(b))) \u27e7)"},
  };
  // The last row leaves `::C<u8>` unread: a type fragment is not continued.
  run_table(std::begin(kCases), std::end(kCases) - 1, parse_type);
  // Counting bytes, `⟦` covers columns 1 to 3, `a::b` 4 to 7 and `⟧` 8 to 10, so the first unread
  // `:` is at 11.
  EXPECT_EQ(run_case("\u27e6a::b\u27e7::C<u8>", parse_type), "error: unexpected token @1:11");
}

// Fragments of declarative macros (`⟦ ⟧` marks an invisible group): a group
// holding a literal, a negated literal or a block is a const argument; any
// other group in type position is a type; a lifetime or path group stays one.
TEST(TypeParse, Fragments) {
  // The node around a group tells how its content was read: ExprGroup for a const argument,
  // TypeGroup for a type, and plain marks inside Lifetime or Path for those. A single identifier
  // used as a bound, `⟦Send⟧`, becomes a NoneGroup within its PathSegment, while `⟦a::Tr⟧` puts
  // the marks directly in the Path. The minus sign keeps its side: `⟦-1⟧` is a group around
  // ExprUnary, `-⟦1⟧` an ExprUnary around a group.
  static const Case kCases[] = {
      {"Foo<⟦-5⟧, ⟦{ N }⟧, ⟦'c'⟧, ⟦N⟧, ⟦'a⟧>",
       "TypePath(Path(PathSegment(Foo GenericArgs(< ExprGroup(⟦ ExprUnary(- ExprLit(5)) ⟧) , ExprGroup(⟦ "
       "ExprBlock(Block({ StmtExpr(ExprPath(Path(PathSegment(N)))) })) ⟧) , ExprGroup(⟦ ExprLit('c') ⟧) , "
       "TypeGroup(⟦ TypePath(Path(PathSegment(N))) ⟧) , Lifetime(⟦ ' a ⟧) >))))"},
      {"Foo<Item = ⟦-1⟧>",
       "TypePath(Path(PathSegment(Foo GenericArgs(< AssocBinding(Item = ExprGroup(⟦ ExprUnary(- ExprLit(1)) ⟧)) "
       ">))))"},
      {"fn(⟦u8⟧) -> ⟦u8⟧",
       "TypeFn(fn ( BareFnArg(TypeGroup(⟦ TypePath(Path(PathSegment(u8))) ⟧)) ) ReturnType(- > TypeGroup(⟦ "
       "TypePath(Path(PathSegment(u8))) ⟧)))"},
      {"&⟦'a⟧ mut ⟦[u8]⟧",
       "TypeReference(& Lifetime(⟦ ' a ⟧) mut TypeGroup(⟦ TypeSlice([ TypePath(Path(PathSegment(u8))) ]) ⟧))"},
      {"<⟦T⟧ as ⟦a::Tr⟧>::A",
       "TypePath(Path(QSelf(< TypeGroup(⟦ TypePath(Path(PathSegment(T))) ⟧) as Path(⟦ PathSegment(a) : : "
       "PathSegment(Tr) ⟧) > : :) PathSegment(A)))"},
      {"impl Tr<⟦u8⟧> + ⟦Send⟧",
       "TypeImplTrait(impl Bounds(TraitBound(Path(PathSegment(Tr GenericArgs(< TypeGroup(⟦ "
       "TypePath(Path(PathSegment(u8))) ⟧) >)))) + TraitBound(Path(PathSegment(NoneGroup(⟦ Send ⟧))))))"},
      {"Foo<-⟦1⟧>",
       "TypePath(Path(PathSegment(Foo GenericArgs(< ExprUnary(- ExprGroup(⟦ ExprLit(1) ⟧)) >))))"},
      // Only a literal, a negated literal or a block is a const argument.
      {"Foo<⟦1 + 2⟧>", "error: unexpected token @1:10"},
  };
  // In `Foo<⟦1 + 2⟧>` the group opens at columns 5 to 7 and `1` is at 8, so the refused token at
  // 10 is the `+`: the literal is taken and the rest of the group is not.
  run_table(std::begin(kCases), std::end(kCases), parse_type);
  // Defaults follow the same split inside a parameter list: `⟦-3⟧` and `⟦{ 1 }⟧` become ExprGroup
  // after a const parameter, and `⟦u8⟧` becomes TypeGroup after a type parameter.
  EXPECT_EQ(run_case("<const N: i8 = ⟦-3⟧, T: ⟦Tr⟧ = ⟦u8⟧, const M: ⟦usize⟧ = ⟦{ 1 }⟧>", parse_generics),
            "Generics(< GenericParam(ConstParam(const N : TypePath(Path(PathSegment(i8))) = ExprGroup(⟦ ExprUnary(- "
            "ExprLit(3)) ⟧))) , GenericParam(TypeParam(T : Bounds(TraitBound(Path(PathSegment(NoneGroup(⟦ Tr ⟧))))) "
            "= TypeGroup(⟦ TypePath(Path(PathSegment(u8))) ⟧))) , GenericParam(ConstParam(const M : TypeGroup(⟦ "
            "TypePath(Path(PathSegment(usize))) ⟧) = ExprGroup(⟦ ExprBlock(Block({ StmtExpr(ExprLit(1)) })) ⟧))) >)");
}

// Where the input ends decides the position. `<` is not a bracket with a paired token, so `Vec<u8`
// runs off the whole stream and reports `@0:0`. In `[u8; ]` the expression is missing inside real
// brackets, and the error points at the closing `]`, column 6.
TEST(TypeParse, Errors) {
  // A raw pointer must say `const` or `mut`, so `*u8` fails at the `u8`. A qualified path must go
  // on after `>`: `<T as Tr>` alone is refused for want of `::`.
  static const Case kCases[] = {
      {"&", "error: unexpected end of input, expected type @0:0"},
      {",", "error: expected type @1:1"},
      {"struct", "error: expected type, found keyword `struct` @1:1"},
      {"*u8", "error: expected `const` or `mut` @1:2"},
      {"Vec<u8", "error: unexpected end of input, expected `,` or `>` @0:0"},
      {"Vec<u8 u16>", "error: expected `,` or `>` @1:8"},
      {"[u8 4]", "error: unexpected token, expected `]` @1:5"},
      {"[u8; ]", "error: unexpected end of input, expected an expression @1:6"},
      {"(u8 u16)", "error: expected `,` @1:5"},
      {"impl", "error: unexpected end of input, expected trait bound @0:0"},
      {"impl 3", "error: expected trait bound @1:6"},
      {"<T as Tr>", "error: expected `::` @0:0"},
      {"fn", "error: unexpected end of input, expected parentheses @0:0"},
      // After `&` no `+` is taken; the whole-stream parse refuses the rest.
      {"&dyn A + B", "error: unexpected token @1:8"},
      {"Vec<type>", "error: expected type, found keyword `type` @1:5"},
  };
  run_table(std::begin(kCases), std::end(kCases), parse_type);
}

TEST(TypeParse, NoBoundsAndReturnType) {
  // Only the first bound is taken, which leaves the `+` at column 8 for the caller; run_case turns
  // that leftover into the error.
  EXPECT_EQ(run_case("impl A + B", parse_type_no_bounds), "error: unexpected token @1:8");
  EXPECT_EQ(run_case("dyn A", parse_type_no_bounds),
            "TypeTraitObject(dyn Bounds(TraitBound(Path(PathSegment(A)))))");
  // A return type parsed on its own does take `+ 'a` into its bounds, unlike the one after
  // `Fn(...)` in the forms table, where `+ Send` goes to the enclosing `impl`.
  EXPECT_EQ(run_case("-> impl A + 'a", parse_return_type),
            "ReturnType(- > TypeImplTrait(impl Bounds(TraitBound(Path(PathSegment(A))) + Lifetime(' a))))");
  // A missing arrow is no error: the result is a ReturnType node without children.
  EXPECT_EQ(run_case("", parse_return_type), "ReturnType()");
}

// An absent list and an empty one stay distinct, `Generics()` against `Generics(< >)`, so the
// brackets can be written out again just as they were read.
TEST(GenericsParse, Params) {
  // A colon may stand without bounds, so `V:` keeps the `:` and has no Bounds node. Lifetime
  // bounds sit directly in LifetimeParam, while those of a type parameter are wrapped in Bounds,
  // which also keeps a trailing `+` as in `'a + ,`. A const default `N` is dumped as a TypePath,
  // like a bare name among generic arguments, and `{1}` as an ExprBlock.
  static const Case kCases[] = {
      {"", "Generics()"},
      {"<>", "Generics(< >)"},
      {"<T,>", "Generics(< GenericParam(TypeParam(T)) , >)"},
      {"<'a: 'b + 'c, T: ?Sized + Clone + 'a = u8, const N: usize = 3, #[cfg(x)] U>",
       "Generics(< GenericParam(LifetimeParam(Lifetime(' a) : Lifetime(' b) + Lifetime(' c))) , "
       "GenericParam(TypeParam(T : Bounds(TraitBound(? Path(PathSegment(Sized))) + "
       "TraitBound(Path(PathSegment(Clone))) + Lifetime(' a)) = TypePath(Path(PathSegment(u8))))) , "
       "GenericParam(ConstParam(const N : TypePath(Path(PathSegment(usize))) = ExprLit(3))) , "
       "GenericParam(Attribute(# [ Path(PathSegment(cfg)) Verbatim(( x )) ]) TypeParam(U)) >)"},
      {"<T: for<'a> Fn(&'a u8) -> u8, U: (?Sized), V:>",
       "Generics(< GenericParam(TypeParam(T : Bounds(TraitBound(ForLifetimes(for < LifetimeParam(Lifetime(' a)) "
       ">) Path(PathSegment(Fn ParenArgs(( TypeReference(& Lifetime(' a) TypePath(Path(PathSegment(u8)))) ) "
       "ReturnType(- > TypePath(Path(PathSegment(u8))))))))))) , GenericParam(TypeParam(U : "
       "Bounds(TraitBound(( ? Path(PathSegment(Sized)) ))))) , GenericParam(TypeParam(V :)) >)"},
      {"<T: ~const Tr + async Fn(), const M: u8 = {1}, const K: bool = N>",
       "Generics(< GenericParam(TypeParam(T : Bounds(TraitBound(~ const Path(PathSegment(Tr))) + "
       "TraitBound(async Path(PathSegment(Fn ParenArgs(( )))))))) , GenericParam(ConstParam(const M : "
       "TypePath(Path(PathSegment(u8))) = ExprBlock(Block({ StmtExpr(ExprLit(1)) })))) , "
       "GenericParam(ConstParam(const K : TypePath(Path(PathSegment(bool))) = TypePath(Path(PathSegment(N))))) "
       ">)"},
      {"<T: [const] A + ?Sized>",
       "Generics(< GenericParam(TypeParam(T : Bounds(TraitBound([ const ] Path(PathSegment(A))) + TraitBound(? "
       "Path(PathSegment(Sized)))))) >)"},
      {"<1>", "error: expected one of: lifetime, `const`, identifier @1:2"},
      {"<T", "error: unexpected end of input, expected `,` or `>` @0:0"},
      {"<T U>", "error: expected `,` or `>` @1:4"},
      {"<const N>", "error: expected `:` @1:9"},
      {"<T: 'a + , U>",
       "Generics(< GenericParam(TypeParam(T : Bounds(Lifetime(' a) +))) , GenericParam(TypeParam(U)) >)"},
  };
  run_table(std::begin(kCases), std::end(kCases), parse_generics);
}

TEST(GenericsParse, WhereClause) {
  // `where` may stand with no predicate, and a predicate may end at its colon. `for<'a>` belongs
  // to the one predicate it precedes, and a lifetime predicate lists its bounds without a Bounds
  // node. In `where T Copy` the missing colon is reported at `Copy`, column 9.
  static const Case kCases[] = {
      {"", "WhereClause()"},
      {"where", "WhereClause(where)"},
      {"where T:", "WhereClause(where WherePredicate(TypePath(Path(PathSegment(T))) :))"},
      {"where T: Clone, for<'a> &'a T: IntoIterator<Item = &'a u8>, 'a: 'b + 'c,",
       "WhereClause(where WherePredicate(TypePath(Path(PathSegment(T))) : Bounds(TraitBound(Path(PathSegment(Clone)))"
       ")) , WherePredicate(ForLifetimes(for < LifetimeParam(Lifetime(' a)) >) TypeReference(& Lifetime(' a) "
       "TypePath(Path(PathSegment(T)))) : Bounds(TraitBound(Path(PathSegment(IntoIterator GenericArgs(< "
       "AssocBinding(Item = TypeReference(& Lifetime(' a) TypePath(Path(PathSegment(u8))))) >)))))) , "
       "WherePredicate(Lifetime(' a) : Lifetime(' b) + Lifetime(' c)) ,)"},
      {"where <T as Tr>::A: Copy",
       "WhereClause(where WherePredicate(TypePath(Path(QSelf(< TypePath(Path(PathSegment(T))) as "
       "Path(PathSegment(Tr)) > : :) PathSegment(A))) : Bounds(TraitBound(Path(PathSegment(Copy))))))"},
      {"where T Copy", "error: expected `:` @1:9"},
  };
  run_table(std::begin(kCases), std::end(kCases), parse_where_clause);
  // The clause stops before the body or `;` of its item.
  for (const char* src : {"where T: A {}", "where T: A;", "where T: A = u8;"}) {
    // run_case wants the whole stream used, so a clause that stops in the right place is seen here
    // as an error on the next token.
    std::string got = run_case(src, parse_where_clause);
    // `rfind` with position 0 tests for a prefix, which leaves the column open: the `{` of the
    // first source is at 12 and the `;` of the second at 11.
    EXPECT_EQ(got.rfind("error: unexpected token @1:", 0), 0u) << src << ": " << got;
  }
}

TEST(GenericsParse, Bounds) {
  // A trailing `+` and an empty `use<>` are both accepted and kept.
  EXPECT_EQ(run_case("A + 'a + use<> +", parse_bounds),
            "Bounds(TraitBound(Path(PathSegment(A))) + Lifetime(' a) + UseBound(use < >) +)");
  // At least one bound is required here, although `V:` and `where T:` above are accepted without
  // any.
  EXPECT_EQ(run_case("", parse_bounds), "error: unexpected end of input, expected trait bound @0:0");
  EXPECT_EQ(run_case("?", parse_bounds), "error: unexpected end of input, expected trait bound @0:0");
  EXPECT_EQ(run_case("use<'a, self>", parse_bounds), "error: expected identifier, found keyword `self` @1:9");
}

// Every nesting form stops at the depth bound with an error, deep inputs
// never exhaust the stack, and depths below the bound parse.
TEST(TypeParse, DepthBound) {
  testing_support::on_big_stack([&] {
    // A form nested n times is `open` n times, `mid` once, then `close` n times. Two levels of
    // `Vec<` give `Vec<Vec<u8>>`, and two of `<` with `>::A` give `<<T>::A>::A`. Prefix forms
    // leave `close` empty.
    struct Nest {
      std::string open, mid, close;
    };
    const Nest kForms[] = {{"&", "u8", ""},     {"(", "u8", ")"},      {"[", "u8", "]"},
                           {"Vec<", "u8", ">"}, {"<", "T", ">::A"},    {"*const ", "u8", ""},
                           {"fn() -> ", "u8", ""}, {"dyn Fn(", "u8", ")"}};
    for (const Nest& f : kForms) {
      std::string deep, shallow;
      for (int i = 0; i < 20000; ++i) deep += f.open;
      deep += f.mid;
      for (int i = 0; i < 20000; ++i) deep += f.close;
      std::string got = run_case(deep, parse_type);
      EXPECT_NE(got.find("error: nesting too deep to parse"), std::string::npos) << f.open;
      // Forty levels must still parse, so the depth bound cannot be set below what these inputs
      // use without failing here.
      for (int i = 0; i < 40; ++i) shallow += f.open;
      shallow += f.mid;
      for (int i = 0; i < 40; ++i) shallow += f.close;
      // A parsed tree prints a kind that begins with `Type`, while a failure prints `error:`, so
      // the prefix tells them apart for all forms without spelling out their trees.
      EXPECT_EQ(run_case(shallow, parse_type).rfind("Type", 0), 0u) << shallow;
    }
  });
}

// The default walk reaches every type, and every identifier outside the
// tokens of a macro invocation.
TEST(TypeParse, VisitorReachesTypesAndIdents) {
  struct Collect : VisitMut {
    std::vector<std::string> types, idents;
    void on_type(Node& ty) override {
      types.emplace_back(node_kind_name(ty.kind));
      // Overriding on_type replaces the default descent, so without this call the types nested in
      // `ty` would not be reached. Recording before walking puts a parent ahead of its children.
      walk(ty);
    }
    void on_ident(Token& id) override { idents.push_back(id.text); }
  };
  SourceMap map;
  auto ts = lex("<Self as Tr<impl Fn(&u8) -> [T; 2]>>::X<m!(hidden)>", &map);
  ASSERT_TRUE(ts.ok());
  auto ty = parse_all(*ts, parse_type);
  ASSERT_TRUE(ty.ok()) << ty.error().message();
  Collect c;
  c.visit(*ty);
  // Source order with parents first: the whole path, `Self`, the `impl`, the reference, its `u8`,
  // the array, its `T`, and the macro in the last argument list. `Tr` is missing because a trait
  // is a Path and not a type.
  EXPECT_EQ(c.types, (std::vector<std::string>{"TypePath", "TypePath", "TypeImplTrait", "TypeReference", "TypePath",
                                               "TypeArray", "TypePath", "TypeMacro"}));
  // Keywords such as `as` and `impl` arrive through on_ident too, so an override that renames
  // identifiers has to skip them. `hidden` stays out because macro arguments are kept as raw
  // tokens.
  EXPECT_EQ(c.idents, (std::vector<std::string>{"Self", "as", "Tr", "impl", "Fn", "u8", "T", "X", "m"}));
}

}  // namespace
}  // namespace syntax
