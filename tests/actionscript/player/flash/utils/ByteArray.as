package flash.utils
{
    /**
     * The player's class, declared with the members the probes use so that they can
     * be compiled; the player supplies the real one.
     */
    public class ByteArray
    {
        public function get length():uint
        {
            return 0;
        }
    }
}
