# What the check scripts share.

# Sets `result` to the standard output of the command after COMMAND, which must succeed: the
# script stops with its standard error otherwise.
function(mawquiz_output_of result)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND")
  execute_process(COMMAND ${arg_COMMAND} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN arg_COMMAND " " command)
    message(FATAL_ERROR "${command} failed (${status}): ${errors}")
  endif()
  set(${result} "${output}" PARENT_SCOPE)
endfunction()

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
