package flash.net
{
    /**
     * The player's class, declared with the members the probes use so that they can
     * be compiled; the player supplies the real one.
     */
    public final class URLRequest
    {
        public function URLRequest(url:String = null)
        {
        }
    }
}
