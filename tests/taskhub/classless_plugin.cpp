// A plug-in that loads but lacks its task class (built as tasks/overviewgrab.so).
extern "C" __attribute__((visibility("default"))) int taskhub_test_classless_plugin() { return 0; }
