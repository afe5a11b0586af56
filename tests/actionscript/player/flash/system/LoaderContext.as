package flash.system
{
    /**
     * The player's class, declared with the members the probes use so that they can
     * be compiled; the player supplies the real one.
     */
    public class LoaderContext
    {
        public function get allowCodeImport():Boolean
        {
            return false;
        }

        public function set allowCodeImport(value:Boolean):void
        {
        }

        public function LoaderContext(checkPolicyFile:Boolean = false, applicationDomain:ApplicationDomain = null,
                securityDomain:Object = null)
        {
        }
    }
}
