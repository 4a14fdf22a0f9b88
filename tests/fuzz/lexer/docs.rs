/// outer "q"
//! inner
/** block */ /*! inner */ //// plain
/* a /* nested */ b */ /***/ /**/
