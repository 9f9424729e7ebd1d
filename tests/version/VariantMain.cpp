// The smallest program: the tests look only at the version record that the
// build links into each copy of it.
int main() {
  return 0;
}
