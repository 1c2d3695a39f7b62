// The file that the test code's precompiled header is made with (mawquiz_test_headers in
// tests/cmake/support.cmake): it holds nothing of its own.
