# Shared by the check scripts that bound one count by a multiple of another.

# Sets `text` to numerator / denominator with three decimals, rounded, and `within` to whether
# numerator <= denominator * percent / 100, compared exactly.
function(mawquiz_ratio numerator denominator percent text within)
  math(EXPR thousandths "(${numerator} * 1000 + ${denominator} / 2) / ${denominator}")
  math(EXPR whole "${thousandths} / 1000")
  math(EXPR fraction "${thousandths} % 1000 + 1000")
  string(SUBSTRING "${fraction}" 1 3 fraction)
  set(${text} "${whole}.${fraction}" PARENT_SCOPE)
  math(EXPR needed "${numerator} * 100")
  math(EXPR allowed "${denominator} * ${percent}")
  if(needed GREATER allowed)
    set(${within} FALSE PARENT_SCOPE)
  else()
    set(${within} TRUE PARENT_SCOPE)
  endif()
endfunction()
