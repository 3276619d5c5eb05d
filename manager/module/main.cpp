// The menus and the start-up of the manager come later; until then the
// program only proves that the command layer links.
int main()
{
    return 0;
}
