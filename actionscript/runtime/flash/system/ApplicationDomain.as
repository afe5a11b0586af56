package flash.system
{
    /**
     * The player's own class, declared with the members the extension's API class
     * uses, as the player's documentation gives them, so that the library can be
     * compiled against it. Like ExtensionContext it is never compiled into the
     * extension's libraries: every player and runtime supplies it.
     */
    public final class ApplicationDomain
    {
        /** The domain of the code that is running. */
        public static function get currentDomain():ApplicationDomain
        {
            return null;
        }

        /** Whether a class of that fully qualified name is defined in the domain
         * or one of its parents. */
        public function hasDefinition(name:String):Boolean
        {
            return false;
        }
    }
}
