// Placeholder so the fixtures library always has a source.
namespace test_support {
int anchor = 0;
}
