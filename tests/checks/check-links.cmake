cmake_minimum_required(VERSION 3.25)
# Checks the documents DOCUMENTS: the Markdown pages, the manual pages and the players'
# read-me. In the Markdown pages, every relative link and picture, [text](target) and
# ![text](target), names a file that exists (an anchor after # aside), and every path of the
# tree that they write in backticks (`tests/...`, `cmake/...`, and the like, relative to the
# tree's top, ROOT) names a file or folder that exists. In every document, every file name
# written in it (a word with a file's ending: MAWQUIZ.6, check-links.cmake, README.txt) is the
# name of a file of the tree, or one of the files that the build, the programs or the user make,
# listed below. Run as:
# cmake -DROOT=... -DDOCUMENTS=a.md;b.md -P check-links.cmake
set(failures "")

# File names that the documents may write which are no file of the tree: what the build makes,
# what the programs read and write, what a player downloads.
set(made_elsewhere
    MAWQUIZ.exe MAWQUIZ_PART2.exe README.txt QuizResult.txt user-dirs.dirs
    compile_commands.json state.txt made-by.txt load-by-name.exe planted.dll uxtheme.dll
    maintainer.p12 kernel32.dll cmd.exe winebrowser.exe LastTest.log)
# The names of the files of the tree: its top files and its folders, never a build folder.
set(tree_globs "")
foreach(folder .ci cmake docs followup man platform quiz resources tests)
  list(APPEND tree_globs ${ROOT}/${folder}/*)
endforeach()
file(GLOB top_files LIST_DIRECTORIES false ${ROOT}/*)
file(GLOB_RECURSE tree_files LIST_DIRECTORIES false ${tree_globs})
list(APPEND tree_files ${top_files})
set(tree_names "")
foreach(file IN LISTS tree_files)
  get_filename_component(file_name ${file} NAME)
  list(APPEND tree_names ${file_name})
endforeach()

foreach(document IN LISTS DOCUMENTS)
  get_filename_component(document ${document} ABSOLUTE)
  get_filename_component(folder ${document} DIRECTORY)
  get_filename_component(name ${document} NAME)
  file(READ ${document} content)
  set(text "${content}")
  # One link at a time: Markdown's brackets would confuse a CMake list of them. Link texts may
  # run over lines; the target is what stands in the parentheses behind them.
  set(checked 0)
  if(NOT name MATCHES "\\.md$")
    set(text "")
  endif()
  while(text MATCHES "\\]\\(([^)# ]+)[^)]*\\)")
    set(target "${CMAKE_MATCH_1}")
    string(FIND "${text}" "${CMAKE_MATCH_0}" at)
    string(LENGTH "${CMAKE_MATCH_0}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${text}" ${after} -1 text)
    if(target MATCHES "^[a-z]+:")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    if(NOT EXISTS ${folder}/${target})
      string(APPEND failures "\n  ${name}: ${target}")
    endif()
  endwhile()
  # Paths of the tree in backticks; patterns with * and placeholders in <> are no file names.
  string(REGEX MATCHALL "`(\\.ci|cmake|docs|followup|man|platform|quiz|resources|tests)/[^` ]*`"
         paths "${content}")
  set(named 0)
  if(NOT name MATCHES "\\.md$")
    set(paths "")
  endif()
  foreach(quoted IN LISTS paths)
    string(REGEX REPLACE "^`|`$" "" path "${quoted}")
    if(path MATCHES "[*<>]")
      continue()
    endif()
    math(EXPR named "${named} + 1")
    if(NOT EXISTS ${ROOT}/${path})
      string(APPEND failures "\n  ${name}: `${path}`")
    endif()
  endforeach()
  # File names, wherever they stand; names with placeholders (<version>) are patterns.
  string(REGEX MATCHALL
         "[A-Za-z0-9_@<>*-][A-Za-z0-9_.@<>*+-]*\\.(cpp|h|cmake|md|txt|in|png|svg|ico|sh|6|json|rc|manifest|exe|dll|zip|sha256|dirs|p12|xml)([^A-Za-z0-9]|$)"
         file_names "${content}")
  set(files_named 0)
  foreach(file_name IN LISTS file_names)
    string(REGEX REPLACE "[^A-Za-z0-9]$" "" file_name "${file_name}")
    if(file_name MATCHES "[<>@*]" OR file_name MATCHES "^[.]")
      continue()
    endif()
    math(EXPR files_named "${files_named} + 1")
    if(NOT file_name IN_LIST tree_names AND NOT file_name IN_LIST made_elsewhere)
      string(APPEND failures "\n  ${name}: ${file_name}, no file of the tree")
    endif()
  endforeach()
  message(STATUS "${name}: ${checked} relative links, ${named} paths in backticks and "
                 "${files_named} file names, all of files that exist")
endforeach()
if(failures)
  message(FATAL_ERROR "links and paths to files that do not exist:${failures}")
endif()
